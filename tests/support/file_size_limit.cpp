#include "support/file_size_limit.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
    _previousSoft = limit.rlim_cur;
    // Without this the kernel ends the process with SIGXFSZ instead of failing the write.
    _previousHandler = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = _previousSoft;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, _previousHandler);
}
#endif

#ifdef _WIN32
#include <stdexcept>

// Windows has no per-process limit on file sizes; the tests that need one are not run there
// (tests/not_under_wine.cmake).
ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t)
    : _previousSoft(0), _previousHandler(nullptr) {
    throw std::runtime_error("Windows has no per-process file size limit");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;
#endif
