#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Size and modification time of a regular file, read without following a final link.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNanos = 0;

    bool operator==(const FileStamp&) const = default;
    std::int64_t mtimeSeconds() const { return mtimeNanos / 1000000000; }
    // nullopt when the path is missing, a link or anything but a regular file.
    static std::optional<FileStamp> of(const std::string& path);
};

// SHA-256 digests of published files, computed once and kept while the file's size and
// modification time stay the same; kept on disk so a restart does not hash everything again.
class DigestCache {
public:
    // root: the folder that keys are relative to; file: where the cache is kept.
    DigestCache(std::string root, std::string file);

    // The digest of root/relativePath with that stamp; reads the file only when needed.
    std::string digestOf(const std::string& relativePath, const FileStamp& stamp);
    // Writes the cache file when it changed; failures only cost a later recomputation.
    void save();

private:
    struct Entry {
        FileStamp stamp;
        std::string sha256;
    };

    std::string _root;
    std::string _file;
    std::mutex _mutex;
    std::map<std::string, Entry> _entries;
    bool _changed = false;
};
