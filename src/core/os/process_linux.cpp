#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace process {

namespace {

// What the grandchild reports through the pipe when it cannot become the program.
struct ChildFailure {
    enum Stage : int { Fork, WorkingDir, Exec } stage;
    int error;
};

std::string systemText(int error) { return std::system_category().message(error); }

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string currentDir() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return ".";
    return buffer;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return currentDir() + "/" + path;
}

// The file to execute, found here rather than in the child: after fork only async-signal-safe
// calls are allowed, and a PATH search allocates. A relative path is taken from the launcher's
// own folder, not from the working folder the child moves to.
std::string resolveProgram(const std::string& program) {
    if (program.empty()) throw ProcessStartError("empty program name");
    if (program.find('/') != std::string::npos) return absolute(program);

    std::string searchPath;
    if (const char* env = std::getenv("PATH")) {
        searchPath = env;
    } else {
        const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        searchPath.resize(size);
        ::confstr(_CS_PATH, searchPath.data(), size);
        searchPath.resize(size > 0 ? size - 1 : 0);
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string dir = searchPath.substr(start, end - start);
        const std::string candidate = absolute((dir.empty() ? "." : dir) + "/" + program);
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    throw ProcessStartError(program + ": " + systemText(ENOENT));
}

// A descriptor at 3 or above, so that pointing 0-2 at /dev/null in the child cannot hit it.
int moveAboveStdStreams(int fd) {
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) throw ProcessStartError("pipe: " + systemText(error));
    return moved;
}

void report(int fd, ChildFailure::Stage stage, int error) {
    const ChildFailure failure{stage, error};
    [[maybe_unused]] const ssize_t written = ::write(fd, &failure, sizeof failure);
}

// Runs in the grandchild: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const char* path, char* const* argv, const char* workingDir,
                                int reportFd, int maxFd) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);

    if (::chdir(workingDir) != 0) {
        report(reportFd, ChildFailure::WorkingDir, errno);
        ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    // Nothing of the launcher's open files reaches the program; the report pipe closes on exec.
    const bool closedBelow =
        reportFd == 3 || ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0) == 0;
    if (!closedBelow || ::close_range(static_cast<unsigned>(reportFd) + 1, ~0u, 0) != 0) {
        for (int fd = 3; fd < maxFd; ++fd) {
            if (fd != reportFd) ::close(fd);
        }
    }
    ::execve(path, argv, environ);
    report(reportFd, ChildFailure::Exec, errno);
    ::_exit(127);
}

}  // namespace

void startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir) {
    // A NUL would silently cut the text short.
    const auto holdsNul = [](const std::string& text) {
        return text.find('\0') != std::string::npos;
    };
    if (holdsNul(program) || holdsNul(workingDir) ||
        std::any_of(args.begin(), args.end(), holdsNul)) {
        throw std::invalid_argument("a program, argument or folder holds a NUL character");
    }
    const std::string path = resolveProgram(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    struct rlimit limit {};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                          ? static_cast<int>(limit.rlim_cur)
                          : 65536;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError("pipe: " + systemText(errno));
    const int readFd = moveAboveStdStreams(fds[0]);
    const int writeFd = moveAboveStdStreams(fds[1]);

    // Two forks: the program is the child of a short-lived middle process, so the launcher
    // never has to reap it and it keeps running in its own session when the launcher ends.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(readFd);
        ::close(writeFd);
        throw ProcessStartError("fork: " + systemText(error));
    }
    if (middle == 0) {
        ::close(readFd);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) report(writeFd, ChildFailure::Fork, errno);
        if (child != 0) ::_exit(0);
        becomeProgram(path.c_str(), argv.data(), workingDir.c_str(), writeFd, maxFd);
    }

    ::close(writeFd);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(readFd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(readFd);

    // End of file without a report: the program replaced the grandchild.
    if (got == 0) return;
    if (got != static_cast<ssize_t>(sizeof failure)) {
        throw ProcessStartError(program + ": the process did not start");
    }
    switch (failure.stage) {
        case ChildFailure::WorkingDir:
            throw ProcessStartError("cannot enter working folder " + workingDir + ": " +
                                    systemText(failure.error));
        case ChildFailure::Fork:
            throw ProcessStartError("fork: " + systemText(failure.error));
        case ChildFailure::Exec:
            break;
    }
    throw ProcessStartError(program + ": " + systemText(failure.error));
}

void endNow(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace process
