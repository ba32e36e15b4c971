/*
 * Replaces a file's content on Windows by writing a sibling temporary file and moving it over the
 * target. Data is written and flushed, the handle is closed, and only then does the move happen;
 * the first error skips the remaining steps, deletes the temporary file and is thrown with the
 * target's path.
 */
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "errors.h"
#include "files/atomic_file.h"
#include "os/win_text.h"

namespace atomic_file {

namespace {

std::atomic<unsigned> temporaryCounter{0};

[[noreturn]] void fail(const std::string& path, DWORD error) {
    throw FileSystemError("Cannot write " + path + ": " + win_text::systemMessage(error));
}

// Writes, flushes and closes; ERROR_SUCCESS or the error of the first step that failed.
DWORD writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so larger content goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(file)) return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

void write(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(temporaryCounter++) + ".tmp";
    const std::wstring wideTemporary = win_text::widen(temporary);
    HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(path, GetLastError());
    DWORD error = writeAll(file, bytes);
    // Closed even after a failed write, whose error is kept. The handle shares nothing, so the
    // move would fail while it is open.
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(wideTemporary.c_str(), win_text::widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(wideTemporary.c_str());
        fail(path, error);
    }
}

}  // namespace atomic_file
#endif
