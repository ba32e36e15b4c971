#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "errors.h"
#include "files/atomic_file.h"

namespace atomic_file {

namespace {

std::atomic<unsigned> temporaryCounter{0};

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    // Closes now, so that a failure of the close is seen; returns errno or 0.
    int close() {
        const int result = ::close(_fd);
        _fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int _fd;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void fail(const std::string& path, int error) {
    throw FileSystemError("Cannot write " + path + ": " + std::system_category().message(error));
}

// Writes, flushes and closes; 0 or the errno of the first step that failed.
int writeAll(Descriptor& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The data must be on the device before the rename makes it the file: a crash must not
    // leave a renamed but empty file.
    if (::fdatasync(file.get()) != 0) return errno;
    return file.close();
}

}  // namespace

void write(const std::string& path, std::string_view bytes) {
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter++) + ".tmp";
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.get() < 0) fail(path, errno);
    if (const int error = writeAll(file, bytes); error != 0) {
        ::unlink(temporary.c_str());
        fail(path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(path, error);
    }
    // The rename itself lives in the folder: flush that too. Past the rename the new content is
    // the file, so a failure here is not reported as a failed write.
    Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace atomic_file
