#include "os/launcher_lock.h"

#include <mutex>

#include "errors.h"

#ifdef _WIN32
#include <QFile>

#include <memory>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace launcher_lock {

namespace {

std::mutex heldMutex;

#ifdef _WIN32
// Qt opens files with non-inheritable handles.
std::unique_ptr<QFile> held;

void closeHeld() { held.reset(); }

void open(const std::string& path) {
    auto file = std::make_unique<QFile>(QString::fromStdString(path));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError("cannot open " + path + ": " + file->errorString().toStdString());
    }
    held = std::move(file);
}
#else
int held = -1;

void closeHeld() {
    if (held >= 0) ::close(held);
    held = -1;
}

void open(const std::string& path) {
    // O_CLOEXEC: a child that inherited the descriptor would keep the lock after our exit.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw FileSystemError("cannot open " + path + ": " + std::system_category().message(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileSystemError("cannot lock " + path + ": " + std::system_category().message(error));
    }
    held = fd;
}
#endif

}  // namespace

void holdUntilExit(const std::string& path) {
    std::lock_guard guard(heldMutex);
    closeHeld();
    open(path);
}

void release() {
    std::lock_guard guard(heldMutex);
    closeHeld();
}

}  // namespace launcher_lock
