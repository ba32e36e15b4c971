#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "errors.h"
#include "files/os_file_lock.h"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileSystemError("Cannot " + what + " " + path + ": " +
                          std::system_category().message(error));
}

}  // namespace

OsFileLock::OsFileLock(std::string path) : _path(std::move(path)) {}

OsFileLock::~OsFileLock() { unlock(); }

void OsFileLock::_open() {
    // No O_TRUNC: the file only carries the lock. O_CLOEXEC: a started application must not
    // inherit the descriptor, or it would hold the lock after the launcher ends.
    const int fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("open", _path, errno);
    _handle = fd;
}

bool OsFileLock::tryLock() {
    if (isLocked()) return true;
    _open();
    if (::flock(static_cast<int>(_handle), LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    unlock();
    if (error == EWOULDBLOCK || error == EINTR) return false;
    fail("lock", _path, error);
}

void OsFileLock::lock() {
    if (isLocked()) return;
    _open();
    while (::flock(static_cast<int>(_handle), LOCK_EX) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        unlock();
        fail("lock", _path, error);
    }
}

void OsFileLock::unlock() noexcept {
    // Closing the only descriptor of the open file ends its flock.
    if (_handle != kNoHandle) ::close(static_cast<int>(_handle));
    _handle = kNoHandle;
}
