#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "errors.h"
#include "files/storage_flush.h"
#include "os/win_text.h"

namespace storage_flush {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, DWORD error) {
    throw FileSystemError("Cannot flush " + win_text::narrow(path.wstring()) + ": " +
                          win_text::systemMessage(error));
}

// Writes out what the system still holds of the file or folder. A folder needs
// FILE_FLAG_BACKUP_SEMANTICS to be opened at all.
void flushOne(const std::filesystem::path& path, bool folder) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Folders are metadata that NTFS journals itself; one that refuses a write handle is
        // no reason to fail the flow.
        if (folder) return;
        fail(path, GetLastError());
    }
    const BOOL flushed = FlushFileBuffers(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed && !folder) fail(path, error);
}

}  // namespace

void flushTree(const std::string& folder) {
    const std::filesystem::path root(win_text::widen(folder));
    std::error_code error;
    std::filesystem::recursive_directory_iterator items(root, error);
    for (; !error && items != std::filesystem::recursive_directory_iterator();
         items.increment(error)) {
        std::error_code ignored;
        if (items->is_symlink(ignored)) continue;
        flushOne(items->path(), items->is_directory(ignored));
    }
    if (error) throw FileSystemError("Cannot flush " + folder + ": " + error.message());
    flushOne(root, true);
    flushOne(root.parent_path(), true);
}

}  // namespace storage_flush
#endif
