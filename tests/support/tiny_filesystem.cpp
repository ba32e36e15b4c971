#include "support/tiny_filesystem.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kFiller = ".filler";

}  // namespace

TinyFilesystem::TinyFilesystem(std::uint64_t bytes) {
    char pattern[] = "/tmp/tovik-tiny-fs.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", _path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        _mounted = true;
    } else {
        _skipReason = "cannot mount a small tmpfs for the full-disk test (" +
                      std::system_category().message(errno) +
                      "); run the tests as root, as CI does";
    }
}

TinyFilesystem::~TinyFilesystem() {
    if (_mounted) ::umount2(_path.c_str(), MNT_DETACH);
    ::rmdir(_path.c_str());
}

void TinyFilesystem::fill() const {
    const std::string filler = file(kFiller);
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the filler file");
    const std::vector<char> block(4096, 'f');
    // Blocks first, then single bytes for what is left of a partly used page.
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        while (::write(fd, block.data(), size) > 0) {
        }
    }
    ::close(fd);
}

void TinyFilesystem::unfill() const { ::unlink(file(kFiller).c_str()); }
#endif

#ifdef _WIN32
// Windows cannot mount a small file system without administrator rights and a virtual disk:
// the full-disk tests skip there, saying so.
TinyFilesystem::TinyFilesystem(std::uint64_t) {
    _skipReason = "no small file system to fill on Windows";
}

TinyFilesystem::~TinyFilesystem() = default;
void TinyFilesystem::fill() const {}
void TinyFilesystem::unfill() const {}
#endif
