#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a kept partial download was for, stored beside it as a small JSON document, so that the
// next attempt can ask the server for the rest of the same file. The validator is what goes
// into If-Range: a strong ETag, or else the Last-Modified date.
struct PartialDownloadRecord {
    std::string url;
    std::string validator;
    std::int64_t length = 0;
    // The digest the catalog gave for the file: a new digest means new bytes.
    std::string sha256;

    bool operator==(const PartialDownloadRecord&) const = default;

    // The record at `path`; nullopt when it is missing, unreadable, oversized or malformed in
    // any way (a hostile or half-written record is no record).
    static std::optional<PartialDownloadRecord> read(const std::string& path);
    // Replaces the record at `path` in one step (atomic_file). Throws FileSystemError.
    void write(const std::string& path) const;
};
