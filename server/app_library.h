#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app_manifest.h"
#include "digest_cache.h"
#include "server_config.h"

// One published archive: apps/<id>/<version>/<platform>/<name>.
struct PublishedArchive {
    std::string version;
    std::string platform;
    std::string name;
    std::string relativePath;  // below the data folder, "apps/..."
    FileStamp stamp;
    std::string sha256;
    // The digest of "<name>.manifest.json" beside it; empty when there is none.
    std::string manifestSha256;
};

struct PublishedApp {
    AppManifest manifest;
    std::size_t minRank = 0;
    // The newest archive per platform, by the launcher's version order.
    std::map<std::string, PublishedArchive> latest;
};

// What the apps folder held at one scan. Immutable once built, except for the cache of
// catalog documents it has already written.
class CatalogSnapshot {
public:
    CatalogSnapshot(std::vector<PublishedApp> apps, std::string generatedAt);

    const PublishedApp* find(const std::string& id) const;
    const std::vector<PublishedApp>& apps() const { return _apps; }

    // The catalog document for a caller of that role and rank on that platform, with links
    // below `origin` (unless a download base URL says otherwise).
    std::string catalogJson(const std::string& role, std::size_t rank, const std::string& platform,
                            const std::string& origin, const ServerConfig& config) const;

private:
    std::vector<PublishedApp> _apps;
    std::map<std::string, std::size_t> _byId;
    std::string _generatedAt;
    mutable std::mutex _mutex;
    mutable std::map<std::string, std::string> _documents;
};

// The apps folder as the server publishes it. Rescans at most once a second, and builds a new
// snapshot only when a manifest or archive changed, so published versions appear without a
// restart. A manifest that turns invalid is reported and its last valid form stays published.
class AppLibrary {
public:
    AppLibrary(DataFolder folder, const ServerConfig& config, DigestCache& digests,
               std::ostream& errors);

    std::shared_ptr<const CatalogSnapshot> current();
    // True once a first scan has finished.
    bool loaded() const {
        std::lock_guard lock(_mutex);
        return _snapshot != nullptr;
    }
    // Scans now, whatever the time since the last scan, and waits for new archives' digests.
    std::shared_ptr<const CatalogSnapshot> rescan();

private:
    struct Scan;
    // Called with _scanMutex held. wait: for the digests of new archives; without it, a scan
    // that finds one not hashed yet keeps the snapshot it had.
    std::shared_ptr<const CatalogSnapshot> _scan(bool wait);

    DataFolder _folder;
    const ServerConfig& _config;
    DigestCache& _digests;
    std::ostream& _errors;

    mutable std::mutex _mutex;  // guards the fields below
    std::shared_ptr<const CatalogSnapshot> _snapshot;
    std::string _fingerprint;
    std::chrono::steady_clock::time_point _lastScan;
    std::mutex _scanMutex;  // one scan at a time
};
