#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/file_manifest.h"
#include "models/catalog.h"
#include "support/test_server.h"

// Publishes archives on a TestServer as tovik-server does: each at /files/<name> with its file
// manifest at /files/<name>.manifest.json, answering one "bytes=a-b" Range with 206. Counts
// the body bytes it sends for archives, and can be made to ignore Range (200 with the whole
// file) or to change the bytes it sends (a server that lies).
class RangedArchiveServer {
public:
    explicit RangedArchiveServer(TestServer& server) : _server(server) {}

    // Serves the archive file and its manifest, built from it; returns the catalog entry (id,
    // version, asset with both digests).
    CatalogApp publish(const std::string& id, const std::string& version,
                       const std::string& archivePath);

    std::int64_t archiveBytesSent() const { return _sent; }
    int wholeArchiveAnswers() const { return _whole; }
    int rangeAnswers() const { return _ranges; }
    void resetCounts() {
        _sent = 0;
        _whole = 0;
        _ranges = 0;
    }
    void setIgnoreRange(bool ignore) { _ignoreRange = ignore; }
    // Called on each body sent for a range, with the offset of its first byte.
    void setTamper(std::function<void(std::int64_t first, std::string& body)> tamper) {
        std::lock_guard lock(_mutex);
        _tamper = std::move(tamper);
    }

    const FileManifest& manifestOf(const std::string& name) const;
    // The catalog document listing the apps as last published, served at /api/v1/catalog.
    void serveCatalog();

private:
    TestServer& _server;
    std::atomic<std::int64_t> _sent{0};
    std::atomic<int> _whole{0};
    std::atomic<int> _ranges{0};
    std::atomic<bool> _ignoreRange{false};
    mutable std::mutex _mutex;
    std::function<void(std::int64_t, std::string&)> _tamper;
    std::map<std::string, FileManifest> _manifests;
    std::map<std::string, std::string> _catalogEntries;  // by app id, JSON text
};
