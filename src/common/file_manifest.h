#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Where one file's bytes lie in a ZIP archive: its local header, the start of its compressed
// data, how many compressed bytes follow, and how they are compressed (0 stored, 8 deflate).
// A fetch of [offset, end()) holds the local header and the whole entry.
struct ZipEntryRange {
    std::int64_t offset = 0;
    std::int64_t dataOffset = 0;
    std::int64_t compressedSize = 0;
    int method = 0;

    std::int64_t end() const { return dataOffset + compressedSize; }
    bool operator==(const ZipEntryRange&) const = default;
};

// One regular file of an unpacked archive. The path is relative, with "/" between its parts.
struct FileManifestEntry {
    std::string path;
    std::int64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    bool executable = false;
    // Only for ZIP entries stored or deflated, so that they can be fetched on their own.
    std::optional<ZipEntryRange> zip;

    // Same bytes and mode: a file that an update can keep.
    bool sameContent(const FileManifestEntry& other) const {
        return size == other.size && sha256 == other.sha256 && executable == other.executable;
    }
    bool operator==(const FileManifestEntry&) const = default;
};

// A malformed manifest document; what() says which part.
class FileManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one published archive unpacks to: every file with its size and SHA-256 (and, for a
// ZIP, its byte range), the folders it makes, and the archive's own size and digest. Written by
// the publisher beside the archive as "<archive>.manifest.json"; the launcher keeps the one an
// app was installed from to verify, repair and update it.
struct FileManifest {
    std::string archiveName;
    std::int64_t archiveSize = 0;
    std::string archiveSha256;
    // Sorted by path, each path once.
    std::vector<FileManifestEntry> files;
    // Every folder the archive names, also the empty ones; sorted, each once.
    std::vector<std::string> folders;

    const FileManifestEntry* find(const std::string& path) const;
    // The sum of the files' sizes.
    std::int64_t totalSize() const;

    // Compact JSON text, the same for the same manifest.
    std::string toJson() const;
    // Strict: a missing or mistyped member, a path that is absolute, climbs out ("..") or is
    // not in its plain form, a path given twice, or a digest that is not 64 hexadecimal digits
    // throws FileManifestError.
    static FileManifest fromJson(const std::string& text);

    bool operator==(const FileManifest&) const = default;
};

// The plain form of an archive entry's name: "/" between parts, without empty or "." parts.
// nullopt for a name that is rooted, climbs out or holds a NUL or a drive (":").
std::optional<std::string> plainEntryPath(const std::string& name);
