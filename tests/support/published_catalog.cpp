/*
 * Builds ZIP archives on disk and serves them, with a catalog describing them, through handlers
 * registered on a `TestServer`. The handlers and the object's methods meet in one `Shared` block,
 * guarded by its mutex because requests arrive on the server's threads. Publishing writes the
 * archive first, hashes it, then swaps the catalog entry and archive path together, so later
 * requests see the new version. Each handler holds its own reference to the block and so stays
 * usable after the catalog object is gone.
 */
#include "support/published_catalog.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "common/sha256.h"
#include "support/archive_builder.h"
#include "support/report_program.h"

struct PublishedCatalog::Shared {
    mutable std::mutex mutex;
    std::vector<Json> apps;
    std::map<std::string, std::string> archives;
    // Keyed by app id independently of `apps`, so a shape may be set before its app is published
    // and survives republishing.
    std::map<std::string, std::function<void(TestResponse&)>> shapes;
    int refusal = 0;
    int catalogRequests = 0;
};

const std::string& publishedProgram() {
    static const std::string path = "bin/" + programFileName("app");
    return path;
}

PublishedCatalog::PublishedCatalog(TestServer& server, std::string folder)
    : _server(server), _folder(std::move(folder)), _shared(std::make_shared<Shared>()) {
    std::filesystem::create_directories(_folder);
    // The reply is built anew for each request from the current entries, so publishing and
    // withdrawing need no new catalog handler.
    _server.on("GET", "/api/v1/catalog", [shared = _shared](const TestRequest&) {
        std::lock_guard lock(shared->mutex);
        // Counted before the refusal check, so refused requests count too.
        ++shared->catalogRequests;
        if (shared->refusal) return TestResponse::text(shared->refusal, "");
        Json apps = Json::array();
        for (const Json& app : shared->apps) apps.push_back(app);
        return TestResponse::json(Json{{"apps", apps}}.dump());
    });
}

CatalogApp PublishedCatalog::publish(const std::string& id, const std::string& name,
                                     const std::string& version,
                                     const std::vector<std::string>& args,
                                     std::size_t fillerBytes) {
    // The version is part of the file name but not of the URL: republishing "a" from 1.0 to 1.1
    // writes a-1.1.zip beside a-1.0.zip, and /files/a.zip moves to the new one.
    const std::string archive = _folder + "/" + id + "-" + version + ".zip";
    {
        ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
        // 0100755 is the Unix mode of a regular file that everyone may run and its owner may
        // write.
        builder.entry(publishedProgram(), 0100755, reportProgramBytes());
        builder.file(publishedProgram() + ".label", version);
        if (fillerBytes > 0) {
            // The seed is fixed and carries over from one call to the next, so the filler is the
            // same on every run however it is split into pieces.
            builder.largeFile("share/filler.bin", static_cast<std::int64_t>(fillerBytes),
                              [seed = std::uint32_t{12345}](char* data, std::size_t size) mutable {
                                  // Noise, so that the archive is as big as its content.
                                  for (std::size_t i = 0; i < size; ++i) {
                                      seed = seed * 1664525u + 1013904223u;
                                      data[i] = static_cast<char>(seed >> 24);
                                  }
                              });
        }
    }
    Json jsonArgs = Json::array();
    for (const std::string& arg : args) jsonArgs.push_back(arg);
    const Json entry = {
        {"id", id},
        {"name", name},
        {"shortDescription", ""},
        {"latest", {{"version", version}}},
        {"install", {{"args", jsonArgs}}},
        {"launch", {{"type", "executable"}, {"entry", publishedProgram()}}},
        {"asset",
         {{"name", id + "-" + version + ".zip"},
          {"sha256", Sha256::ofFile(archive)},
          {"downloadUrl", _server.url("/files/" + id + ".zip")}}},
    };
    {
        std::lock_guard lock(_shared->mutex);
        // Changed under the same lock as the entry, so no request sees a new checksum with the old
        // archive in place.
        _shared->archives[id] = archive;
        bool replaced = false;
        for (Json& app : _shared->apps) {
            if (app["id"] == id) {
                // Overwriting in place keeps the app's position in the catalog.
                app = entry;
                replaced = true;
            }
        }
        if (!replaced) _shared->apps.push_back(entry);
    }
    _server.on("GET", "/files/" + id + ".zip", [shared = _shared, id](const TestRequest&) {
        std::lock_guard lock(shared->mutex);
        // The path is looked up at request time. `at` finds it because the id is stored before
        // this handler is registered and is never erased, not even by `withdraw`.
        TestResponse response = TestResponse::file(shared->archives.at(id));
        const auto shape = shared->shapes.find(id);
        // An empty function counts as no shape, which is how a test returns to normal downloads. A
        // shape runs with the mutex held, so it must not call the catalog's own methods.
        if (shape != shared->shapes.end() && shape->second) shape->second(response);
        return response;
    });
    return CatalogApp::fromJson(entry);
}

void PublishedCatalog::withdraw(const std::string& id) {
    std::lock_guard lock(_shared->mutex);
    std::erase_if(_shared->apps, [&](const Json& app) { return app["id"] == id; });
}

CatalogApp PublishedCatalog::app(const std::string& id) const {
    std::lock_guard lock(_shared->mutex);
    for (const Json& app : _shared->apps) {
        if (app["id"] == id) return CatalogApp::fromJson(app);
    }
    // An unknown or withdrawn id gives a default-constructed entry, not an error.
    return {};
}

void PublishedCatalog::shapeDownload(const std::string& id,
                                     std::function<void(TestResponse&)> shape) {
    std::lock_guard lock(_shared->mutex);
    _shared->shapes[id] = std::move(shape);
}

void PublishedCatalog::refuseCatalog(int status) {
    std::lock_guard lock(_shared->mutex);
    _shared->refusal = status;
}

int PublishedCatalog::catalogRequests() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->catalogRequests;
}
