#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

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
// The file on disk is shared: `publish` writes the digest of what it publishes there before the
// archive appears, and a running server reads the file again (when it changed) before it hashes
// anything itself. Hashing runs on the cache's own thread, one file at a time, and each file
// once: whoever asks for a file being hashed waits for that one result.
class DigestCache {
public:
    // root: the folder that keys are relative to; file: where the cache is kept. log, when
    // given, gets a line for every file hashed here.
    DigestCache(std::string root, std::string file, std::ostream* log = nullptr);
    ~DigestCache();
    DigestCache(const DigestCache&) = delete;
    DigestCache& operator=(const DigestCache&) = delete;

    // The digest of root/relativePath with that stamp, waiting for it to be hashed if need
    // be; throws when the file cannot be read.
    std::string digestOf(const std::string& relativePath, const FileStamp& stamp);
    // The digest when it is known now; otherwise hashing starts (if it has not) and nullopt.
    // A file that cannot be read is reported as known (throws), as digestOf does.
    std::optional<std::string> knownDigestOf(const std::string& relativePath,
                                             const FileStamp& stamp);
    // Records a digest computed elsewhere (of a file about to be renamed into place).
    void remember(const std::string& relativePath, const FileStamp& stamp,
                  const std::string& sha256);
    // Writes the cache file when it changed, merged with what others wrote there meanwhile;
    // failures only cost a later recomputation.
    void save();

private:
    struct Entry {
        FileStamp stamp;
        std::string sha256;
    };
    struct Job {
        std::string relativePath;
        FileStamp stamp;
        std::promise<std::string> result;
    };

    // Called with _mutex held: the entry when memory or the (changed) file has it.
    std::optional<std::string> _known(const std::string& relativePath, const FileStamp& stamp);
    // Called with _mutex held: the pending hash of the file, started when there is none.
    std::shared_future<std::string> _pending(const std::string& relativePath,
                                             const FileStamp& stamp);
    // Called with _mutex held: merges the file's entries into memory when it changed since it
    // was last read; entries in memory for the same stamp win.
    void _readFileIfChanged();
    void _work();

    std::string _root;
    std::string _file;
    std::ostream* _log;
    std::mutex _mutex;  // guards everything below
    std::map<std::string, Entry> _entries;
    std::optional<FileStamp> _fileStamp;
    bool _changed = false;
    std::map<std::string, std::shared_future<std::string>> _inFlight;  // by path and stamp
    std::deque<Job> _queue;
    std::condition_variable _queued;
    bool _stopping = false;
    std::thread _hasher;
};
