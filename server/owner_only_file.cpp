#include "owner_only_file.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <system_error>

// A new file in the user's own folders inherits their owner-only access list; CREATE_NEW never
// replaces one.
void writeOwnerOnlyFile(const std::string& path, std::string_view content) {
    const std::wstring wide =
        std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(path + ": cannot be made: " +
                                 std::system_category().message(static_cast<int>(GetLastError())));
    }
    DWORD written = 0;
    bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                        nullptr) &&
              written == content.size() && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(wide.c_str());
        throw std::runtime_error(path + ": cannot be written: " +
                                 std::system_category().message(static_cast<int>(error)));
    }
}
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void writeOwnerOnlyFile(const std::string& path, std::string_view content) {
    // The mode is given to open itself: a file made first and narrowed afterwards could be
    // opened by others in between, and the descriptor would stay theirs.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(path + ": cannot be made: " + std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == content.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(error));
    }
}
#endif
