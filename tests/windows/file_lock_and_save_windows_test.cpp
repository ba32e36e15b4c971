// The lock file that keeps launcher processes apart (LockFileEx), the flushed replacement of a
// file's content, and the flush of an unpacked folder tree, on the Windows API.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "errors.h"
#include "files/atomic_file.h"
#include "files/os_file_lock.h"
#include "files/storage_flush.h"
#include "os/launcher_lock.h"
#include "test_harness.h"
#include "windows_test_support.h"

using namespace winsupport;

// Two lock objects in one process are enough here, because a LockFileEx lock belongs to the file
// handle and not to the process. A lock held elsewhere makes tryLock() return false; it does not
// throw.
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
    // lock() is called only after the second holder has released the file, so it has nothing to
    // wait for.
    first.lock();
    CHECK(first.isLocked());
}

TEST_CASE(fileLockInAMissingFolderFailsWithTheSystemsReason) {
    const TempFolder folder("tovik-lock");
    // Constructing the lock for a missing folder must succeed; the error belongs to tryLock(),
    // which keeps "cannot open" apart from "held by another".
    OsFileLock lock(utf8Of(folder.path() / "missing" / "flows.lock"));
    CHECK_THROWS_AS(lock.tryLock(), FileSystemError);
    CHECK(!lock.isLocked());
}

// The second text is shorter on purpose: overwriting in place without cutting the file would leave
// "second longer content". The folder listing shows that no helper file stays behind.
TEST_CASE(atomicWriteReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    const TempFolder folder("tovik-save");
    const std::string path = utf8Of(folder.path() / "state.json");
    atomic_file::write(path, "first, longer content");
    atomic_file::write(path, "second");
    CHECK_EQ(readFile(folder.path() / "state.json"), std::string("second"));
    CHECK(entryNames(folder.path()) == std::set<std::string>{"state.json"});
}

// A reader that holds the file open without sharing its deletion (as the C library's readers
// and many editors do) refuses the replace only for as long as it holds it.
TEST_CASE(atomicWriteWaitsForAReaderThatHoldsTheFileOpen) {
    const TempFolder folder("tovik-save-held");
    const std::string path = utf8Of(folder.path() / "state.json");
    atomic_file::write(path, "first");
    // FILE_SHARE_DELETE is left out, so Windows refuses to replace the file until this handle is
    // closed.
    HANDLE reader = CreateFileW((folder.path() / "state.json").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(reader != INVALID_HANDLE_VALUE);
    // Closes the handle after 400 ms, while the write below is expected to be still retrying.
    std::thread closer([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        CloseHandle(reader);
    });
    std::string error;
    // The exception is caught and kept as text because leaving the test with an unjoined
    // std::thread would end the whole process through std::terminate.
    try {
        atomic_file::write(path, "second");
    } catch (const std::exception& e) {
        error = e.what();
    }
    closer.join();
    CHECK_EQ(error, std::string());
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
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's own reason after the colon open.
    CHECK_EQ(message.rfind("Cannot write " + path + ": ", 0), std::size_t{0});
}

TEST_CASE(flushTreeFlushesEveryFileOfATreeAndNamesAMissingOne) {
    const TempFolder folder("tovik-flush");
    std::filesystem::create_directories(folder.path() / "app" / "bin");
    writeFile(folder.path() / "app" / "bin" / "app.exe", "program");
    writeFile(folder.path() / "app" / "readme.txt", "hi");
    // A flush has no result that can be read back, so the test checks that it does not throw and
    // that a nested file keeps its content.
    storage_flush::flushTree(utf8Of(folder.path() / "app"));
    CHECK_EQ(readFile(folder.path() / "app" / "bin" / "app.exe"), std::string("program"));

    const std::string missing = utf8Of(folder.path() / "missing");
    std::string message;
    try {
        storage_flush::flushTree(missing);
    } catch (const FileSystemError& error) {
        message = error.what();
    }
    CHECK_EQ(message.rfind("Cannot flush " + missing + ": ", 0), std::size_t{0});
}

TEST_CASE(launcherLockKeepsWritersOutUntilReleased) {
    // The non-ASCII folder name also puts the UTF-8 path conversion to the test.
    const TempFolder folder("tovik-launcher-lock \xC3\xBC");
    const auto lockFile = folder.path() / L".launcher_lock";
    writeFile(lockFile, "from an earlier run");
    launcher_lock::holdUntilExit(utf8Of(lockFile));
    // Emptied, readable, but an updater's `>>` into it is refused while the lock is held.
    CHECK_EQ(readFile(lockFile), std::string());
    // Shares reading and writing itself, so a refusal has to come from the way the lock holder
    // opened the file. OPEN_ALWAYS opens an existing file without emptying it.
    const auto openForWriting = [&] {
        return CreateFileW(lockFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE refused = openForWriting();
    CHECK(refused == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);

    launcher_lock::release();
    // The same call now succeeds, which ties the earlier refusal to the lock and not to the path
    // or the access rights.
    const HANDLE taken = openForWriting();
    CHECK(taken != INVALID_HANDLE_VALUE);
    if (taken != INVALID_HANDLE_VALUE) CloseHandle(taken);
}
