// Moving folders and files on the Windows API: a move refused while something holds a file open
// is retried until it lets go, or reported as in use; paths beyond 260 characters work.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "files/disk_space.h"
#include "files/file_ops.h"
#include "test_harness.h"
#include "windows_test_support.h"

using namespace winsupport;
using namespace std::chrono_literals;

namespace {

// Opens the file as a running program or an editor would: others may read, not delete or move.
HANDLE holdOpen(const std::filesystem::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

busy_retry::Policy limitOf(std::chrono::milliseconds limit) {
    busy_retry::Policy policy;
    policy.limit = limit;
    return policy;
}

// An application folder with one file in it; `held` is that file.
struct AppFolder {
    TempFolder root{"tovik-move"};
    std::filesystem::path app = root.path() / L"demo";
    std::filesystem::path held = app / L"demo.exe";
    std::filesystem::path aside = root.path() / L"demo_old_1";

    AppFolder() {
        std::filesystem::create_directories(app);
        writeFile(held, "program");
    }
};

}  // namespace

TEST_CASE(aMoveRefusedWhileAFileIsHeldIsReportedAsInUse) {
    // Windows also refuses to move the folder around a held file; wine lets that move happen,
    // so there only the held file itself shows the refusal.
    const std::vector<bool> moves =
        runningUnderWine() ? std::vector<bool>{false} : std::vector<bool>{true, false};
    for (const bool folder : moves) {
        AppFolder f;
        const HANDLE handle = holdOpen(f.held);
        REQUIRE(handle != INVALID_HANDLE_VALUE);
        const std::filesystem::path from = folder ? f.app : f.held;
        bool inUse = false;
        try {
            file_ops::rename(utf8Of(from), utf8Of(f.aside), limitOf(300ms));
        } catch (const FileInUseError& error) {
            inUse = std::string(error.what()).rfind("Cannot move " + utf8Of(from), 0) == 0;
        }
        CloseHandle(handle);
        CHECK(inUse);
        // Nothing moved.
        CHECK(std::filesystem::exists(f.held));
        CHECK(!std::filesystem::exists(f.aside));
    }
}

TEST_CASE(aMoveWaitsForAHolderThatLetsGo) {
    AppFolder f;
    const HANDLE handle = holdOpen(f.held);
    REQUIRE(handle != INVALID_HANDLE_VALUE);
    // A scanner that lets go after a moment.
    std::thread scanner([handle] {
        std::this_thread::sleep_for(400ms);
        CloseHandle(handle);
    });
    // The held file itself: refused on Windows and under wine alike.
    const auto movedFile = f.app / L"demo-moved.exe";
    bool moved = true;
    try {
        file_ops::rename(utf8Of(f.held), utf8Of(movedFile));
    } catch (const std::exception&) {
        moved = false;
    }
    scanner.join();
    CHECK(moved);
    CHECK_EQ(readFile(movedFile), std::string("program"));
    CHECK(!std::filesystem::exists(f.held));
}

TEST_CASE(aMoveOntoAnExistingFolderFailsAtOnceAndIsNotInUse) {
    AppFolder f;
    std::filesystem::create_directories(f.aside / L"x");
    bool plainFailure = false;
    try {
        // A generous limit: a retry would show as a test that takes seconds, not as a failure.
        file_ops::rename(utf8Of(f.app), utf8Of(f.aside), limitOf(60s));
    } catch (const FileInUseError&) {
    } catch (const FileSystemError&) {
        plainFailure = true;
    }
    CHECK(plainFailure);
    CHECK(std::filesystem::exists(f.held));
}

TEST_CASE(pathsLongerThan260CharactersWork) {
    const TempFolder root("tovik-long");
    // Five levels of 60 characters: well past 260 with the temporary folder in front.
    std::string deep = utf8Of(root.path());
    for (char c = 'a'; c < 'f'; ++c) deep += "\\" + std::string(60, c);
    const std::string file = deep + "\\" + std::string(40, 'z') + ".txt";
    REQUIRE(file.size() > 300);

    file_ops::makeFolders(deep);
    CHECK(file_ops::isFolder(deep));
    {
        std::ofstream out(file_ops::toPath(file), std::ios::binary);
        out << "deep";
    }
    CHECK(file_ops::isFile(file));
    CHECK(file_ops::exists(file));
    file_ops::copyFile(file, file + ".copy");
    file_ops::rename(file + ".copy", file + ".moved");
    CHECK(file_ops::isFile(file + ".moved"));
    const std::string movedFolder = deep + "-moved";
    file_ops::rename(deep, movedFolder);
    CHECK(file_ops::isFolder(movedFolder));
    CHECK(!file_ops::exists(deep));
    CHECK(disk_space::of(movedFolder).capacity > 0);
    file_ops::removeAll(utf8Of(root.path()) + "\\" + std::string(60, 'a'));
    CHECK(entryNames(root.path()).empty());
}

TEST_CASE(foldersOnOneDriveShareAVolume) {
    const TempFolder root("tovik-volume \xC3\xBC");
    std::filesystem::create_directories(root.path() / L"a");
    std::filesystem::create_directories(root.path() / L"b");
    CHECK(disk_space::sameVolume(utf8Of(root.path() / L"a"), utf8Of(root.path() / L"b")));
    CHECK(!disk_space::sameVolume(utf8Of(root.path() / L"a"), utf8Of(root.path() / L"missing")));
}
