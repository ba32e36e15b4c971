#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a ZIP archive's central directory, with where its data starts as its local
// header says.
struct ZipDirectoryEntry {
    std::string name;  // the stored bytes
    bool utf8Name = false;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t offset = 0;      // of the local header
    std::uint64_t dataOffset = 0;  // of the compressed data
};

// Reads a ZIP file's central directory (ZIP64 included) and each entry's local header.
// Throws std::runtime_error for a file that is no ZIP or whose records point outside it.
std::vector<ZipDirectoryEntry> readZipDirectory(const std::string& path);
