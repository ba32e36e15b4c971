#include "digest_cache.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/sha256.h"

using Json = nlohmann::ordered_json;

namespace {

std::string flightKey(const std::string& relativePath, const FileStamp& stamp) {
    return relativePath + '\n' + std::to_string(stamp.size) + ' ' +
           std::to_string(stamp.mtimeNanos);
}

// Holds an exclusive lock on a file beside the cache while cache files are read and written,
// so that servers and `publish` sharing a folder do not lose each other's entries. Without
// one (a read-only folder), it goes on unlocked.
class CacheLock {
public:
    explicit CacheLock(const std::string& file) {
        _fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (_fd >= 0) ::flock(_fd, LOCK_EX);
    }
    ~CacheLock() {
        if (_fd >= 0) ::close(_fd);
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    int _fd = -1;
};

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // One number holds the whole time: 2 s and 5 ns give 2000000005.
    return FileStamp{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

DigestCache::DigestCache(std::string root, std::string file, std::ostream* log)
    : _root(std::move(root)), _file(std::move(file)), _log(log) {
    std::lock_guard lock(_mutex);
    _readFileIfChanged();
    // The hasher takes no signals: they are for the thread that waits for them (a stop must
    // not end the process from here).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    _hasher = std::thread([this] { _work(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

DigestCache::~DigestCache() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _queued.notify_all();
    _hasher.join();
}

void DigestCache::_readFileIfChanged() {
    const auto stamp = FileStamp::of(_file);
    if (!stamp || stamp == _fileStamp) return;
    _fileStamp = stamp;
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
        if (!size.is_number_unsigned() || !mtime.is_number_integer() || !sha.is_string()) {
            continue;
        }
        const FileStamp onDisk{size.get<std::uint64_t>(), mtime.get<std::int64_t>()};
        // Memory's entry stays when it is of the same file or of a newer one.
        const auto it = _entries.find(path);
        if (it != _entries.end() && it->second.stamp.mtimeNanos >= onDisk.mtimeNanos) continue;
        _entries[path] = {onDisk, sha.get<std::string>()};
    }
}

std::optional<std::string> DigestCache::_known(const std::string& relativePath,
                                               const FileStamp& stamp) {
    auto it = _entries.find(relativePath);
    if (it != _entries.end() && it->second.stamp == stamp) return it->second.sha256;
    // Perhaps `publish` or another server hashed it: one stat tells.
    _readFileIfChanged();
    it = _entries.find(relativePath);
    if (it != _entries.end() && it->second.stamp == stamp) return it->second.sha256;
    return std::nullopt;
}

std::shared_future<std::string> DigestCache::_pending(const std::string& relativePath,
                                                      const FileStamp& stamp) {
    const std::string key = flightKey(relativePath, stamp);
    const auto it = _inFlight.find(key);
    if (it != _inFlight.end()) return it->second;
    Job job{relativePath, stamp, {}};
    std::shared_future<std::string> future = job.result.get_future().share();
    _inFlight.emplace(key, future);
    _queue.push_back(std::move(job));
    _queued.notify_one();
    return future;
}

std::string DigestCache::digestOf(const std::string& relativePath, const FileStamp& stamp) {
    std::shared_future<std::string> future;
    {
        std::lock_guard lock(_mutex);
        if (auto known = _known(relativePath, stamp)) return *known;
        future = _pending(relativePath, stamp);
    }
    return future.get();
}

std::optional<std::string> DigestCache::knownDigestOf(const std::string& relativePath,
                                                      const FileStamp& stamp) {
    std::shared_future<std::string> future;
    {
        std::lock_guard lock(_mutex);
        if (auto known = _known(relativePath, stamp)) return known;
        future = _pending(relativePath, stamp);
    }
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

void DigestCache::remember(const std::string& relativePath, const FileStamp& stamp,
                           const std::string& sha256) {
    std::lock_guard lock(_mutex);
    _entries[relativePath] = {stamp, sha256};
    _changed = true;
}

void DigestCache::_work() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _queued.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty()) return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        const std::string key = flightKey(job.relativePath, job.stamp);
        std::string sha;
        try {
            sha = Sha256::ofFile(_root + "/" + job.relativePath);
        } catch (...) {
            {
                std::lock_guard lock(_mutex);
                _inFlight.erase(key);
            }
            job.result.set_exception(std::current_exception());
            continue;
        }
        {
            std::lock_guard lock(_mutex);
            _entries[job.relativePath] = {job.stamp, sha};
            _changed = true;
            _inFlight.erase(key);
            if (_log) {
                *_log << "tovik-server: hashed " << job.relativePath << " (" << job.stamp.size
                      << " bytes)" << std::endl;
            }
        }
        job.result.set_value(sha);
        save();
    }
}

void DigestCache::save() {
    const CacheLock fileLock(_file);
    Json cache = Json::object();
    {
        std::lock_guard lock(_mutex);
        if (!_changed) return;
        // What others wrote meanwhile is kept: their entries for files this cache has not seen.
        _readFileIfChanged();
        for (const auto& [path, entry] : _entries) {
            cache[path] = {{"size", entry.stamp.size},
                           {"mtimeNanos", entry.stamp.mtimeNanos},
                           {"sha256", entry.sha256}};
        }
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
    if (std::rename(temporary.c_str(), _file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return;
    }
    // Our own write is no news to read back.
    std::lock_guard lock(_mutex);
    _fileStamp = FileStamp::of(_file);
}
