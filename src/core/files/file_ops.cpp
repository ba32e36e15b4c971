/*
 * Wraps file system calls on UTF-8 paths and turns their error codes into exceptions that name the
 * path. Paths are converted by toPath before they reach the system. Deleting and renaming have
 * their own Windows code, which walks trees by hand and retries a rename that is refused for a
 * moment; elsewhere the standard library does the work.
 */
#include "files/file_ops.h"

#include <chrono>
#include <system_error>

#include "errors.h"
#include "files/win_path.h"

#ifdef _WIN32
#include "os/win_text.h"
#endif

namespace fs = std::filesystem;

namespace file_ops {

namespace {

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw FileSystemError(what + ": " + error.message());
}

// Errors are not thrown but end up in the returned status, so a missing path simply makes the
// checks built on this answer false.
fs::file_status statusOf(const std::string& path, bool followLink) {
    std::error_code ignored;
    return followLink ? fs::status(toPath(path), ignored)
                      : fs::symlink_status(toPath(path), ignored);
}

}  // namespace

fs::path toPath(const std::string& utf8) {
#ifdef _WIN32
    // The prefix is added while the text is still UTF-8; widening comes last.
    return fs::path(win_text::widen(win_path::extendedLengthPath(utf8)));
#else
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

bool exists(const std::string& path) { return fs::exists(statusOf(path, false)); }

bool isFolder(const std::string& path) { return fs::is_directory(statusOf(path, true)); }

bool isFile(const std::string& path) { return fs::is_regular_file(statusOf(path, true)); }

bool isRealFolder(const fs::path& path) {
#ifdef _WIN32
    // mingw-w64's std::filesystem never reports a link on Windows: ask the system.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code ignored;
    // The link itself is examined here, so a link to a folder has the type of a link and gives
    // false.
    return fs::is_directory(fs::symlink_status(path, ignored));
#endif
}

void makeFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(toPath(path), error);
    if (error) fail("Cannot create folder " + path, error);
    // create_directories reports no error when a file already holds the name.
    if (!isFolder(path)) {
        // No system error is set at this point, so one is supplied to give the message a reason.
        fail("Cannot create folder " + path, std::make_error_code(std::errc::not_a_directory));
    }
}

#ifdef _WIN32
namespace {

// Deletes what `path` (in the "\\?\" form) names; a link or junction is removed, never
// followed. Returns the first error, or ERROR_SUCCESS. std::filesystem::remove_all cannot walk
// "\\?\" paths, and without them nothing deeper than 260 characters could be deleted.
DWORD removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Something already gone counts as deleted, also when an entry disappears between being
        // listed and being removed.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS
                                                                              : error;
    }
    // Windows refuses to delete a read-only item, so the attribute is cleared first. The result is
    // not checked because the deletion below reports its own error.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    }
    // For a link or junction the listing is skipped, which leaves the target's contents alone;
    // RemoveDirectoryW below then removes just the link.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW item;
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &item);
        if (search != INVALID_HANDLE_VALUE) {
            DWORD error = ERROR_SUCCESS;
            do {
                const std::wstring name = item.cFileName;
                // In a do-while loop, continue jumps to the condition, so the search still
                // advances. Recursing into these two entries would never end or would climb to the
                // parent.
                if (name == L"." || name == L"..") continue;
                error = removeTree(path + L"\\" + name);
            } while (error == ERROR_SUCCESS && FindNextFileW(search, &item));
            // Closed before any return and before the folder is removed, since an open search can
            // keep the folder in use.
            FindClose(search);
            if (error != ERROR_SUCCESS) return error;
        }
    }
    // Reached with the folder emptied, or after a listing that could not start; in that case a
    // folder with contents is refused here and that error is returned.
    return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace
#endif

void removeAll(const std::string& path) {
#ifdef _WIN32
    const DWORD error = removeTree(toPath(path).wstring());
    if (error != ERROR_SUCCESS) {
        throw FileSystemError("Cannot delete " + path + ": " + win_text::systemMessage(error));
    }
#else
    std::error_code error;
    fs::remove_all(toPath(path), error);
    if (error) fail("Cannot delete " + path, error);
#endif
}

void copyFile(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::copy_file(toPath(from), toPath(to), fs::copy_options::overwrite_existing, error);
    if (error) fail("Cannot copy " + from + " to " + to, error);
}

void rename(const std::string& from, const std::string& to, const busy_retry::Policy& retry) {
#ifdef _WIN32
    const std::wstring source = toPath(from).wstring();
    const std::wstring target = toPath(to).wstring();
    // Shared with the lambda by reference: each refused attempt overwrites it, so the message
    // below gives the reason of the last one.
    DWORD error = ERROR_SUCCESS;
    const busy_retry::Outcome outcome = busy_retry::run(
        [&] {
            if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                return busy_retry::Outcome::Done;
            }
            // Read before the attribute query on the next line, which may replace the thread's
            // last error.
            error = GetLastError();
            const bool targetExists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
            return busy_retry::windowsRenameOutcome(error, targetExists);
        },
        retry);
    if (outcome == busy_retry::Outcome::Done) return;
    const std::string message =
        "Cannot move " + from + " to " + to + ": " + win_text::systemMessage(error);
    // Busy comes back only once the time limit has passed, and its own exception type lets a
    // caller tell a file held open from other failures.
    if (outcome == busy_retry::Outcome::Busy) throw FileInUseError(message);
    throw FileSystemError(message);
#else
    (void)retry;
    std::error_code error;
    fs::rename(toPath(from), toPath(to), error);
    if (error) fail("Cannot move " + from + " to " + to, error);
#endif
}

std::int64_t nowMillis() {
    using namespace std::chrono;
    // This is wall-clock time: it can step back when the clock is set, and two calls within one
    // millisecond give the same number.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace file_ops
