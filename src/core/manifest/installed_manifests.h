#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/file_manifest.h"

// The file manifest an installed app came from, with the version and the archive's URL: what
// verify, repair and the next update compare the app's folder with.
struct InstalledManifest {
    std::string version;
    std::string archiveUrl;
    FileManifest manifest;

    bool operator==(const InstalledManifest&) const = default;
};

// The manifests of installed apps, kept in the launcher's base folder as
// "manifests/<id>.json" (outside the app's folder, which the app itself may change). Each is
// written atomically.
class InstalledManifests {
public:
    explicit InstalledManifests(std::string baseDir);

    std::string pathOf(const std::string& id) const;
    // The record of the version the last update replaced: "manifests/<id>.previous.json".
    std::string previousPathOf(const std::string& id) const;
    // Throws FileSystemError. The record of another version it replaces becomes the previous.
    void save(const std::string& id, const InstalledManifest& record) const;
    // None when there is none, or it cannot be read (it is then of no use).
    std::optional<InstalledManifest> load(const std::string& id) const;
    // The record of that version, the current or the previous one (after a roll back).
    std::optional<InstalledManifest> loadVersion(const std::string& id,
                                                 const std::string& version) const;
    // Both records. Never throws: a manifest left behind is only unused.
    void remove(const std::string& id) const noexcept;
    // Deletes what a save that a crash cut short left (flow recovery calls it); returns their
    // paths.
    std::vector<std::string> removeTemporaryFiles() const;

private:
    std::optional<InstalledManifest> _read(const std::string& path) const;

    std::string _folder;
};
