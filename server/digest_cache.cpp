/*
 * Answers SHA-256 lookups from an in-memory map that is filled from a JSON file at start and
 * written back by save(). An entry counts only while the caller's size and modification time equal
 * the stored ones; otherwise the file is hashed again and the entry replaced. One mutex guards the
 * map and the changed flag, and is held neither while hashing nor while writing to disk.
 */
#include "digest_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/sha256.h"

using Json = nlohmann::ordered_json;

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // One number holds the whole time: 2 s and 5 ns give 2000000005.
    return FileStamp{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

DigestCache::DigestCache(std::string root, std::string file)
    : _root(std::move(root)), _file(std::move(file)) {
    std::ifstream in(_file, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    const Json cache = Json::parse(text.str(), nullptr, false);
    if (!cache.is_object()) return;  // a damaged cache is only recomputed
    for (const auto& [path, entry] : cache.items()) {
        if (!entry.is_object()) continue;
        const Json size = entry.value("size", Json());
        const Json mtime = entry.value("mtimeNanos", Json());
        const Json sha = entry.value("sha256", Json());
        // An entry with a missing or wrongly typed field is skipped, so its file is hashed when
        // next asked for. A negative size fails here too, while a negative time (before 1970)
        // passes.
        if (size.is_number_unsigned() && mtime.is_number_integer() && sha.is_string()) {
            _entries[path] = {{size.get<std::uint64_t>(), mtime.get<std::int64_t>()},
                              sha.get<std::string>()};
        }
    }
}

std::string DigestCache::digestOf(const std::string& relativePath, const FileStamp& stamp) {
    {
        std::lock_guard lock(_mutex);
        const auto it = _entries.find(relativePath);
        if (it != _entries.end() && it->second.stamp == stamp) return it->second.sha256;
    }
    // Hashed outside the lock: a large new archive must not hold up other requests.
    const std::string sha = Sha256::ofFile(_root + "/" + relativePath);
    // Two requests may have hashed the same new file at once; the later one overwrites the entry.
    std::lock_guard lock(_mutex);
    _entries[relativePath] = {stamp, sha};
    _changed = true;
    return sha;
}

void DigestCache::save() {
    Json cache = Json::object();
    {
        std::lock_guard lock(_mutex);
        if (!_changed) return;
        for (const auto& [path, entry] : _entries) {
            cache[path] = {{"size", entry.stamp.size},
                           {"mtimeNanos", entry.stamp.mtimeNanos},
                           {"sha256", entry.sha256}};
        }
        // Cleared under the lock that covered the copy, so a digest added during the write below
        // sets it again for the next save.
        _changed = false;
    }
    // Written beside and renamed over, so a reader never sees half a cache. The name is
    // unique per process, since several servers may share one data folder.
    const std::string temporary = _file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << cache.dump(1);
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), _file.c_str()) != 0) std::remove(temporary.c_str());
}
