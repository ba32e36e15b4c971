// The lock file that keeps launcher processes apart (LockFileEx) and the flushed replacement of
// a file's content, on the Windows API.
#include <string>

#include "errors.h"
#include "platform/atomic_file.h"
#include "platform/os_file_lock.h"
#include "test_harness.h"
#include "windows_test_support.h"

using namespace winsupport;

TEST_CASE(fileLockKeepsASecondHolderOutUntilReleased) {
    const TempFolder folder("tovik-lock");
    const std::string path = utf8Of(folder.path() / "flows.lock");
    OsFileLock first(path);
    OsFileLock second(path);
    CHECK(first.tryLock());
    // Another handle on the file, as another launcher process would hold.
    CHECK(!second.tryLock());
    first.unlock();
    CHECK(second.tryLock());
    CHECK(!first.tryLock());
    second.unlock();
    first.lock();
    CHECK(first.isLocked());
}

TEST_CASE(fileLockInAMissingFolderFailsWithTheSystemsReason) {
    const TempFolder folder("tovik-lock");
    OsFileLock lock(utf8Of(folder.path() / "missing" / "flows.lock"));
    CHECK_THROWS_AS(lock.tryLock(), FileSystemError);
    CHECK(!lock.isLocked());
}

TEST_CASE(atomicWriteReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    const TempFolder folder("tovik-save");
    const std::string path = utf8Of(folder.path() / "state.json");
    atomic_file::write(path, "first, longer content");
    atomic_file::write(path, "second");
    CHECK_EQ(readFile(folder.path() / "state.json"), std::string("second"));
    CHECK(entryNames(folder.path()) == std::set<std::string>{"state.json"});
}

TEST_CASE(atomicWriteIntoAMissingFolderFailsAndNamesTheFile) {
    const TempFolder folder("tovik-save");
    const std::string path = utf8Of(folder.path() / "missing" / "state.json");
    std::string message;
    try {
        atomic_file::write(path, "x");
    } catch (const FileSystemError& error) {
        message = error.what();
    }
    CHECK_EQ(message.rfind("Cannot write " + path + ": ", 0), std::size_t{0});
}
