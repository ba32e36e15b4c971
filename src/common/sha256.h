#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

// SHA-256 (OpenSSL EVP, which uses the CPU's SHA instructions) fed piece by piece, so that a
// body can be hashed while it streams to disk and a file without holding it in memory.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Feeds the whole file, read in chunks; returns its size. Throws FileSystemError.
    std::int64_t updateFromFile(const std::string& path);
    // The digest of everything fed so far as 64 lower-case hexadecimal digits. Ends the hash:
    // call it once.
    std::string hexDigest();

    // The digest of a whole file, read in chunks. Throws FileSystemError when it cannot be read.
    static std::string ofFile(const std::string& path);

private:
    evp_md_ctx_st* _context;
};
