#ifdef _WIN32
#include <windows.h>

#include "errors.h"
#include "files/os_file_lock.h"
#include "os/win_text.h"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error) {
    throw FileSystemError("Cannot " + what + " " + path + ": " + win_text::systemMessage(error));
}

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Locks the first byte (a range beyond the end of the file is fine); the content is never read.
bool lockRange(HANDLE file, DWORD flags) {
    OVERLAPPED where{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &where) != 0;
}

}  // namespace

OsFileLock::OsFileLock(std::string path) : _path(std::move(path)) {}

OsFileLock::~OsFileLock() { unlock(); }

void OsFileLock::_open() {
    // Non-inheritable (no security attributes): a started application must not keep the lock.
    const HANDLE file = CreateFileW(win_text::widen(_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("open", _path, GetLastError());
    _handle = reinterpret_cast<std::intptr_t>(file);
}

bool OsFileLock::tryLock() {
    if (isLocked()) return true;
    _open();
    if (lockRange(handleOf(_handle), LOCKFILE_FAIL_IMMEDIATELY)) return true;
    const DWORD error = GetLastError();
    unlock();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    fail("lock", _path, error);
}

void OsFileLock::lock() {
    if (isLocked()) return;
    _open();
    if (lockRange(handleOf(_handle), 0)) return;
    const DWORD error = GetLastError();
    unlock();
    fail("lock", _path, error);
}

void OsFileLock::unlock() noexcept {
    if (_handle == kNoHandle) return;
    // Closing the handle releases its locks only "when the system gets around to it", which may
    // be after another process tried and gave up; unlocking first frees the byte at once. (After
    // a failed attempt there is no lock, and the call fails harmlessly.)
    OVERLAPPED where{};
    UnlockFileEx(handleOf(_handle), 0, 1, 0, &where);
    CloseHandle(handleOf(_handle));
    _handle = kNoHandle;
}
#endif
