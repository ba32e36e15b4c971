// The archive extractor over any bytes: the input's first byte picks the format (even: ZIP, odd:
// gzip-compressed TAR), the rest is the archive. A damaged archive or an unsafe entry is refused
// with the extractor's own errors and leaves the old folder as it was; an archive that unpacks
// writes only regular files and folders, only inside the target, and leaves no temporary folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archive/archive_extractor.h"
#include "errors.h"
#include "files/file_ops.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

// One folder per process, emptied after each input.
const fs::path& workFolder() {
    static const fs::path folder =
        fs::temp_directory_path() / ("tovik-fuzz-extract-" + std::to_string(getpid()));
    return folder;
}

// The folder as the launcher reaches it: on Windows with "\\?\", so that names beyond 260
// characters that an archive unpacked can be walked and deleted.
fs::path reachable(const fs::path& folder) { return file_ops::toPath(folder.string()); }

std::size_t entriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(reachable(folder)); it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

// A file or a folder, not a link or anything else.
bool plainFileOrFolder(const fs::directory_entry& entry) {
#ifdef _WIN32
    // mingw-w64's std::filesystem cannot look at "\\?\" paths: ask the system.
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
#else
    return !entry.is_symlink() && (entry.is_regular_file() || entry.is_directory());
#endif
}

void checkOnlyFilesAndFolders(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(reachable(folder))) {
        FUZZ_CHECK(plainFileOrFolder(entry));
    }
}

void unpack(const std::string& archive, bool zip) {
    const fs::path& work = workFolder();
    fs::create_directories(work);
    const fs::path archivePath = work / (zip ? "input.zip" : "input.tar.gz");
    std::ofstream(archivePath, std::ios::binary)
        .write(archive.data(), std::streamsize(archive.size()));
    const fs::path target = work / "app";
    fs::create_directories(target);
    std::ofstream(target / "old.txt") << "the installed version";

    bool unpacked = true;
    try {
        ArchiveExtractor::extract(archivePath.string(), target.string());
    } catch (const InstallException&) {
        unpacked = false;
    } catch (const ArchiveError&) {
        unpacked = false;
    } catch (const FileSystemError&) {
        unpacked = false;
    }
    // The archive and the target, nothing beside them.
    FUZZ_CHECK(entriesIn(work) == 2);
    FUZZ_CHECK(fs::is_directory(target));
    if (unpacked) {
        checkOnlyFilesAndFolders(target);
    } else {
        FUZZ_CHECK(entriesIn(target) == 1);
        FUZZ_CHECK(fs::is_regular_file(target / "old.txt"));
    }
    file_ops::removeAll(work.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unpack(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] % 2 == 0);
    return 0;
}
