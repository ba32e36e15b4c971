#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "errors.h"
#include "files/atomic_file.h"
#include "files/busy_retry.h"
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
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS) {
        const std::wstring widePath = win_text::widen(path);
        // Another program that has the file open without sharing its deletion (an editor, a
        // scanner, a reader outside our lock) refuses the replace for a moment: try again for
        // a while rather than fail the save at once.
        busy_retry::Policy policy;
        policy.limit = std::chrono::milliseconds(3000);
        busy_retry::run(
            [&] {
                if (MoveFileExW(wideTemporary.c_str(), widePath.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                    error = ERROR_SUCCESS;
                    return busy_retry::Outcome::Done;
                }
                error = GetLastError();
                const DWORD attributes = GetFileAttributesW(widePath.c_str());
                const bool folderInTheWay = attributes != INVALID_FILE_ATTRIBUTES &&
                                            (attributes & FILE_ATTRIBUTE_DIRECTORY);
                return busy_retry::windowsRenameOutcome(error, folderInTheWay);
            },
            policy);
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(wideTemporary.c_str());
        fail(path, error);
    }
}

}  // namespace atomic_file
#endif
