/*
 * Stores, per app id, the manifest record of the current version and of the one before it as JSON
 * files in one folder. save() moves a record of another version aside before it writes the new
 * one, and loadVersion() looks through both files. Reading goes through _read(), which turns a
 * missing or malformed file into no record instead of an error.
 */
#include "manifest/installed_manifests.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"

namespace {
using Json = nlohmann::ordered_json;
}

InstalledManifests::InstalledManifests(std::string baseDir)
    : _folder(app_paths::join(baseDir, "manifests")) {}

std::string InstalledManifests::pathOf(const std::string& id) const {
    return app_paths::join(_folder, id + ".json");
}

std::string InstalledManifests::previousPathOf(const std::string& id) const {
    return app_paths::join(_folder, id + ".previous.json");
}

void InstalledManifests::save(const std::string& id, const InstalledManifest& record) const {
    file_ops::makeFolders(_folder);
    // The list of the version an update replaces stays for a roll back to it.
    if (const auto current = load(id); current && current->version != record.version) {
        // With 1.0 stored, saving 1.1 turns 1.0 into the previous record; saving 1.1 again only
        // overwrites the current one and leaves 1.0 in place. An unreadable current record loads
        // as none and is overwritten too.
        file_ops::rename(pathOf(id), previousPathOf(id));
    }
    // The manifest's text is parsed first so that it is nested as an object, not stored as an
    // escaped string.
    const Json document = {{"version", record.version},
                           {"archiveUrl", record.archiveUrl},
                           {"manifest", Json::parse(record.manifest.toJson())}};
    atomic_file::write(pathOf(id), document.dump());
}

std::optional<InstalledManifest> InstalledManifests::load(const std::string& id) const {
    return _read(pathOf(id));
}

std::optional<InstalledManifest> InstalledManifests::loadVersion(const std::string& id,
                                                                 const std::string& version) const {
    for (const std::string& path : {pathOf(id), previousPathOf(id)}) {
        if (auto record = _read(path); record && record->version == version) return record;
    }
    return std::nullopt;
}

std::optional<InstalledManifest> InstalledManifests::_read(const std::string& path) const {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and is refused below.
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object() || !document.contains("manifest") ||
        !document["version"].is_string() || !document["archiveUrl"].is_string()) {
        return std::nullopt;
    }
    try {
        return InstalledManifest{document["version"].get<std::string>(),
                                 document["archiveUrl"].get<std::string>(),
                                 FileManifest::fromJson(document["manifest"].dump())};
    } catch (const FileManifestError&) {
        return std::nullopt;
    }
}

void InstalledManifests::remove(const std::string& id) const noexcept {
    std::error_code ignored;
    // With an error code, a file that does not exist is no failure, so an app without a previous
    // record needs no special case.
    std::filesystem::remove(file_ops::toPath(pathOf(id)), ignored);
    std::filesystem::remove(file_ops::toPath(previousPathOf(id)), ignored);
}

std::vector<std::string> InstalledManifests::removeTemporaryFiles() const {
    std::vector<std::string> removed;
    std::error_code error;
    // A folder that does not exist sets `error` and ends the loop before its first pass.
    for (std::filesystem::directory_iterator it(file_ops::toPath(_folder), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Finished records end in ".json" and do not match the extra dot. For a name such as
        // "app.json.x", the find gives 3 and the first 3 + 5 characters, "app.json", are the
        // target that the temporary file is tested against.
        const auto json = name.find(".json.");
        if (json == std::string::npos ||
            !atomic_file::isTemporaryFor(name, name.substr(0, json + 5))) {
            continue;
        }
        std::error_code ignored;
        if (std::filesystem::remove(it->path(), ignored)) {
            removed.push_back(app_paths::join(_folder, name));
        }
    }
    return removed;
}
