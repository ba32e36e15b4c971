#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "errors.h"
#include "files/storage_flush.h"

namespace storage_flush {

void flushTree(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw FileSystemError("Cannot flush " + folder + ": " +
                              std::system_category().message(errno));
    }
    // One call for the whole file system: the files, their folders and the renames that put
    // them in place, without opening each of tens of thousands of files again.
    const int result = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        throw FileSystemError("Cannot flush " + folder + ": " +
                              std::system_category().message(error));
    }
}

}  // namespace storage_flush
