/*
 * Turns the folder tree apps/<id>/<version>/<platform>/<name> into immutable snapshots and writes
 * the catalog documents from them. A request takes the current snapshot, which may first trigger a
 * scan: a cheap pass over names, sizes and times builds a fingerprint, and only a changed
 * fingerprint leads to reading manifests, choosing the newest archives and getting their digests.
 * _scanMutex is taken before _mutex and held for the whole scan, while _mutex is held just long
 * enough to read or swap the shared fields, so slow hashing doesn't block other readers.
 */
#include "app_library.h"

#include <algorithm>
#include <filesystem>

#include "archive_manifests.h"
#include "common/version_order.h"
#include "text_util.h"

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

constexpr auto kRescanInterval = std::chrono::seconds(1);
// Host headers pick the cached documents' links; bound how many a caller can make us keep.
constexpr std::size_t kMaxCachedDocuments = 256;

// The endings are compared with their case, so "demo.ZIP" is not an archive name.
bool isArchiveName(const std::string& name) {
    return name.ends_with(".zip") || name.ends_with(".tar.gz") || name.ends_with(".tgz");
}

// Sorted names of the entries of a folder that pass the filter; links are never followed.
std::vector<std::string> entries(const fs::path& folder, bool folders) {
    // A folder that is missing or can't be read gives an empty list, and an error halfway gives
    // the names found so far; nothing is thrown.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (folders ? fs::is_directory(status) : fs::is_regular_file(status)) {
            const std::string name = it->path().filename().string();
            // Hidden names include the ".<name>.partial" files that ArchiveManifests::write makes,
            // so a half-written file list is not picked up.
            if (!name.starts_with(".")) names.push_back(name);
        }
    }
    // Directory order is unspecified. Sorting keeps the fingerprint the same for an unchanged
    // folder and settles which of two equal versions comes first.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

CatalogSnapshot::CatalogSnapshot(std::vector<PublishedApp> apps, std::string generatedAt)
    : _apps(std::move(apps)), _generatedAt(std::move(generatedAt)) {
    // Stores positions in _apps, which doesn't change after construction. If an id came twice,
    // emplace would keep the first.
    for (std::size_t i = 0; i < _apps.size(); ++i) _byId.emplace(_apps[i].manifest.id, i);
}

// The pointer is into this snapshot, so the caller must hold its shared_ptr for as long as it uses
// the result.
const PublishedApp* CatalogSnapshot::find(const std::string& id) const {
    const auto it = _byId.find(id);
    return it == _byId.end() ? nullptr : &_apps[it->second];
}

std::string CatalogSnapshot::catalogJson(const std::string& role, std::size_t rank,
                                         const std::string& platform, const std::string& origin,
                                         const ServerConfig& config) const {
    // Rank and config are not part of the key, so a role has to come with the same rank each time;
    // otherwise a document made for another rank would be returned.
    const std::string key = role + '\n' + platform + '\n' + origin;
    {
        std::lock_guard lock(_mutex);
        const auto it = _documents.find(key);
        if (it != _documents.end()) return it->second;
    }
    Json list = Json::array();
    for (const PublishedApp& app : _apps) {
        // An app with minRank 1 is left out for rank 0 and listed from rank 1 up.
        if (app.minRank > rank) continue;
        const auto archive = app.latest.find(platform);
        if (archive == app.latest.end()) continue;
        const PublishedArchive& file = archive->second;
        const AppManifest& m = app.manifest;
        // For "apps/demo/1.0/win/demo.zip" this is "demo/1.0/win/demo.zip". A download base URL is
        // followed by this shorter path, while the server's own link keeps "apps/" after
        // "/downloads/".
        const std::string below = file.relativePath.substr(std::string("apps/").size());
        const std::string base =
            !m.downloadBaseUrl.empty() ? m.downloadBaseUrl : config.downloadBaseUrl;
        const std::string url =
            base.empty() ? origin + "/downloads/" + file.relativePath : base + "/" + below;
        list.push_back({{"id", m.id},
                        {"name", m.name},
                        {"shortDescription", m.shortDescription},
                        {"category", m.category},
                        {"minRole", m.minRole},
                        {"tags", m.tags},
                        {"latest",
                         {{"version", file.version},
                          {"publishedAt", text_util::utcTimestamp(file.stamp.mtimeSeconds())}}},
                        {"install", m.install},
                        {"launch", m.launch},
                        {"asset",
                         {{"name", file.name},
                          {"sizeBytes", file.stamp.size},
                          {"sha256", file.sha256},
                          {"downloadUrl", url},
                          {"source", base.empty() ? "tovik-server" : "external"}}}});
        // Without a file list the key is absent from the document, not present as an empty string.
        if (!file.manifestSha256.empty()) {
            list.back()["asset"]["manifestSha256"] = file.manifestSha256;
        }
    }
    const Json document = {{"schemaVersion", 1},
                           {"generatedAt", _generatedAt},
                           {"user", {{"role", role}}},
                           {"client", {{"platform", platform}}},
                           {"apps", list}};
    std::string text = document.dump();
    std::lock_guard lock(_mutex);
    // A full cache is emptied as a whole, and the documents still in use are built again on
    // demand. The lock was released while building, so another thread may have stored the same key
    // meanwhile; emplace then leaves that entry in place.
    if (_documents.size() >= kMaxCachedDocuments) _documents.clear();
    _documents.emplace(key, text);
    return text;
}

// The config, digest cache and error stream are kept as references and must outlive the library.
AppLibrary::AppLibrary(DataFolder folder, const ServerConfig& config, DigestCache& digests,
                       std::ostream& errors)
    : _folder(std::move(folder)), _config(config), _digests(digests), _errors(errors) {}

std::shared_ptr<const CatalogSnapshot> AppLibrary::current() {
    std::shared_ptr<const CatalogSnapshot> snapshot;
    {
        std::lock_guard lock(_mutex);
        snapshot = _snapshot;
        // The steady clock keeps this interval right when the system time is changed.
        if (snapshot && std::chrono::steady_clock::now() - _lastScan < kRescanInterval) {
            return snapshot;
        }
    }
    // One request looks at the folder; the others go on with what was there a second ago.
    std::unique_lock scanning(_scanMutex, std::try_to_lock);
    if (!scanning.owns_lock() && snapshot) return snapshot;
    // Before the first snapshot there is nothing to fall back on, so callers queue here. Those
    // that waited scan again, but normally find the fingerprint unchanged and get the snapshot
    // just built.
    if (!scanning.owns_lock()) scanning.lock();
    return _scan(!snapshot);
}

std::shared_ptr<const CatalogSnapshot> AppLibrary::rescan() {
    // Blocks until a running scan ends, so the result reflects the folder as it was after this
    // call began. An unchanged fingerprint still returns the existing snapshot.
    std::lock_guard scanning(_scanMutex);
    return _scan(true);
}

struct AppLibrary::Scan {
    struct App {
        std::string id;
        std::vector<PublishedArchive> archives;
    };
    std::vector<App> apps;
    std::string fingerprint;
};

std::shared_ptr<const CatalogSnapshot> AppLibrary::_scan(bool wait) {
    // First the cheap part: names, sizes and times, which tell whether anything changed.
    Scan scan;
    const fs::path apps(_folder.appsDir());
    for (const std::string& id : entries(apps, true)) {
        Scan::App app{id, {}};
        const auto manifest = FileStamp::of((apps / id / "app.json").string());
        scan.fingerprint += id + '\n';
        // An app without app.json adds only its id, so the manifest's later arrival changes the
        // fingerprint.
        if (manifest) {
            scan.fingerprint +=
                std::to_string(manifest->size) + ' ' + std::to_string(manifest->mtimeNanos) + '\n';
        }
        for (const std::string& version : entries(apps / id, true)) {
            for (const std::string& platform : entries(apps / id / version, true)) {
                for (const std::string& name : entries(apps / id / version / platform, false)) {
                    const bool fileList = ArchiveManifests::isManifestName(name);
                    const std::string relative =
                        "apps/" + id + "/" + version + "/" + platform + "/" + name;
                    const auto stamp = FileStamp::of(_folder.root + "/" + relative);
                    if (!stamp) continue;
                    // File lists are added before they are skipped below, so that adding or
                    // rewriting one also leads to a new snapshot.
                    scan.fingerprint += relative + ' ' + std::to_string(stamp->size) + ' ' +
                                        std::to_string(stamp->mtimeNanos) + '\n';
                    // A file list is published with its archive, not as one.
                    if (fileList) continue;
                    app.archives.push_back({version, platform, name, relative, *stamp, "", ""});
                }
            }
        }
        scan.apps.push_back(std::move(app));
    }

    std::shared_ptr<const CatalogSnapshot> previous;
    {
        std::lock_guard lock(_mutex);
        // Nothing changed: only the scan time moves on, and no manifest or archive is opened.
        if (_snapshot && scan.fingerprint == _fingerprint) {
            _lastScan = std::chrono::steady_clock::now();
            return _snapshot;
        }
        previous = _snapshot;
    }

    std::vector<PublishedApp> published;
    bool hashing = false;
    for (Scan::App& found : scan.apps) {
        const std::string manifestFile = _folder.appsDir() + "/" + found.id + "/app.json";
        PublishedApp app;
        try {
            app.manifest = AppManifest::read(manifestFile, found.id, _config);
        } catch (const ConfigError& error) {
            // The whole earlier entry is copied, archives included, so new versions of this app
            // don't appear until its manifest is valid again.
            const PublishedApp* before = previous ? previous->find(found.id) : nullptr;
            _errors << "tovik-server: refused " << error.what()
                    << (before ? "; the version published before stays" : "") << std::endl;
            if (before) published.push_back(*before);
            continue;
        }
        // Relies on AppManifest::read having accepted only a configured role, since the optional
        // is dereferenced unchecked.
        app.minRank = *_config.rankOf(app.manifest.minRole);
        for (PublishedArchive& archive : found.archives) {
            if (!text_util::isSafeName(archive.version) ||
                !text_util::isSafeName(archive.platform) || !text_util::isSafeName(archive.name) ||
                !isArchiveName(archive.name)) {
                _errors << "tovik-server: skipped " << archive.relativePath
                        << ": names may hold only letters, digits and ._+-, and archives end in "
                           ".zip, .tar.gz or .tgz"
                        << std::endl;
                continue;
            }
            // Must come before compareVersions, so that only names accepted as versions take part
            // in the ordering.
            if (!isVersionText(archive.version)) {
                _errors << "tovik-server: skipped " << archive.relativePath << ": \""
                        << archive.version << "\" is not a version" << std::endl;
                continue;
            }
            // Folders arrive in text order, where "1.10" comes before "1.9", so each archive is
            // compared with the best so far instead of taking the last. On a tie the earlier
            // stays: in one folder "demo.tar.gz" sorts before "demo.zip" and is kept.
            const auto it = app.latest.find(archive.platform);
            if (it != app.latest.end()) {
                const int order = compareVersions(archive.version, it->second.version);
                if (order < 0) continue;
                if (order == 0) {
                    _errors << "tovik-server: skipped " << archive.relativePath << ": "
                            << it->second.relativePath << " is the same version for "
                            << archive.platform << std::endl;
                    continue;
                }
            }
            app.latest[archive.platform] = archive;
        }
        // Only the newest archive per platform gets here, so superseded versions are not hashed.
        for (auto& [platform, archive] : app.latest) {
            try {
                const auto sha =
                    wait ? std::optional(_digests.digestOf(archive.relativePath, archive.stamp))
                         : _digests.knownDigestOf(archive.relativePath, archive.stamp);
                if (!sha) {
                    // Goes on instead of returning, so the digests of the remaining archives are
                    // asked for in this same pass.
                    hashing = true;
                    continue;
                }
                archive.sha256 = *sha;
                const std::string fileList = ArchiveManifests::manifestPathOf(archive.relativePath);
                if (const auto listStamp = FileStamp::of(_folder.root + "/" + fileList)) {
                    const auto listSha =
                        wait ? std::optional(_digests.digestOf(fileList, *listStamp))
                             : _digests.knownDigestOf(fileList, *listStamp);
                    if (!listSha) {
                        hashing = true;
                        continue;
                    }
                    archive.manifestSha256 = *listSha;
                }
            } catch (const std::exception& error) {
                _errors << "tovik-server: cannot read " << archive.relativePath << ": "
                        << error.what() << std::endl;
            }
        }
        // An archive whose digest failed still has an empty sha256; removing it here keeps entries
        // without a checksum out of the catalog.
        std::erase_if(app.latest, [](const auto& entry) { return entry.second.sha256.empty(); });
        published.push_back(std::move(app));
    }
    if (hashing) {
        // A new archive is being hashed on the cache's thread: what was published stays until
        // its digest is known, and the next scan looks again.
        std::lock_guard lock(_mutex);
        _lastScan = std::chrono::steady_clock::now();
        // Not null: hashing is set only when wait is false, and current() passes false only when
        // it already had a snapshot. _fingerprint is left alone, so the next scan doesn't take the
        // folder for unchanged.
        return previous;
    }
    _digests.save();

    const auto now = std::chrono::system_clock::now();
    auto snapshot = std::make_shared<const CatalogSnapshot>(
        std::move(published),
        text_util::utcTimestamp(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
    // The snapshot was built without this lock, which covers only the swap. Requests still holding
    // the old snapshot keep it alive through their shared_ptr. Snapshot and fingerprint must
    // change together, or a later match would return the wrong one.
    std::lock_guard lock(_mutex);
    _snapshot = snapshot;
    _fingerprint = scan.fingerprint;
    _lastScan = std::chrono::steady_clock::now();
    return snapshot;
}
