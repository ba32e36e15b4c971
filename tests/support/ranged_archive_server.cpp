/*
 * Serves an archive and its manifest as two routes on the test server and keeps a catalog entry
 * for it. The manifest is built once, at publish, while the archive route rereads the file on
 * every request, so the file must stay in place and unchanged. That route also uses this object's
 * counters, tamper function and mutex, so the object has to outlive the requests. The catalog
 * route gets a text joined from the entries stored so far; an app published later appears after
 * another serveCatalog call.
 */
#include "support/ranged_archive_server.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include "common/archive_file_manifest.h"
#include "common/sha256.h"

namespace {

std::string sha256Of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace

CatalogApp RangedArchiveServer::publish(const std::string& id, const std::string& version,
                                        const std::string& archivePath) {
    const FileManifest manifest = ArchiveFileManifest::build(archivePath);
    const std::string name = manifest.archiveName;
    // The same string is served and hashed into manifestSha256, so the digest belongs to exactly
    // this text.
    const std::string listing = manifest.toJson();
    {
        std::lock_guard lock(_mutex);
        _manifests[name] = manifest;
    }
    _server.on("GET", "/files/" + name + ".manifest.json", TestResponse::json(listing));
    _server.on("GET", "/files/" + name, [this, archivePath](const TestRequest& request) {
        const std::string bytes = readAll(archivePath);
        const auto range = request.header("Range");
        if (!range || _ignoreRange || !range->starts_with("bytes=")) {
            ++_whole;
            _sent += static_cast<std::int64_t>(bytes.size());
            TestResponse whole = TestResponse::text(200, bytes, "application/zip");
            whole.rangeHandled = true;
            return whole;
        }
        const std::string spec = range->substr(6);
        const auto dash = spec.find('-');
        const std::int64_t first = std::stoll(spec.substr(0, dash));
        // The end is inclusive and cut to the file: "bytes=10-999" of a 500-byte archive gives
        // last = 499 and a body of 490 bytes.
        const std::int64_t last =
            std::min<std::int64_t>(std::stoll(spec.substr(dash + 1)), std::ssize(bytes) - 1);
        std::string body = bytes.substr(static_cast<std::size_t>(first),
                                        static_cast<std::size_t>(last - first + 1));
        {
            std::lock_guard lock(_mutex);
            // Runs under the mutex, so the function must not call setTamper or publish on this
            // object. _sent counts the body as altered, while Content-Range keeps the bounds asked
            // for.
            if (_tamper) _tamper(first, body);
        }
        ++_ranges;
        _sent += static_cast<std::int64_t>(body.size());
        TestResponse part = TestResponse::text(206, body, "application/zip");
        part.rangeHandled = true;
        part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(last) + "/" +
                                                       std::to_string(bytes.size()));
        return part;
    });
    nlohmann::ordered_json json = {{"id", id},
                                   {"name", id},
                                   {"latest", {{"version", version}}},
                                   {"launch", {{"type", "executable"}, {"entry", "run"}}},
                                   {"asset",
                                    {{"name", name},
                                     {"sizeBytes", manifest.archiveSize},
                                     {"sha256", manifest.archiveSha256},
                                     {"downloadUrl", _server.url("/files/" + name)},
                                     {"manifestSha256", sha256Of(listing)}}}};
    {
        std::lock_guard lock(_mutex);
        // Keyed by id, so a new version replaces the app's earlier entry.
        _catalogEntries[id] = json.dump();
    }
    return CatalogApp::fromJson(json);
}

void RangedArchiveServer::serveCatalog() {
    std::string apps;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [id, entry] : _catalogEntries) apps += (apps.empty() ? "" : ",") + entry;
    }
    _server.on("GET", "/api/v1/catalog", TestResponse::json(R"({"apps":[)" + apps + "]}"));
}

// Takes the archive's name, not the app id; std::map::at throws for a name never published.
const FileManifest& RangedArchiveServer::manifestOf(const std::string& name) const {
    std::lock_guard lock(_mutex);
    return _manifests.at(name);
}
