#include "os/launcher_lock.h"

#include <mutex>

#include "errors.h"

#ifdef _WIN32
#include "os/win_text.h"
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
HANDLE held = INVALID_HANDLE_VALUE;

void closeHeld() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
}

void open(const std::string& path) {
    // Others may read the file, but neither write, delete nor rename it while the launcher
    // runs: that refusal is what an updater script waits on (a `>>` redirection into the file
    // fails until the launcher has ended). Not inherited (no security attributes), so a started
    // program does not keep it.
    const HANDLE file = CreateFileW(win_text::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw FileSystemError("cannot open " + path + ": " +
                              win_text::systemMessage(GetLastError()));
    }
    held = file;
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
