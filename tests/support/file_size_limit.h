#pragma once

#include <cstdint>

// Makes every write of this process that would grow a file beyond `bytes` fail (with EFBIG, as
// a full disk fails with ENOSPC) for the lifetime of the object. POSIX only.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uint64_t _previousSoft;
    void (*_previousHandler)(int);
};
