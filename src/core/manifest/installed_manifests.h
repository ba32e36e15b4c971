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
    // Throws FileSystemError.
    void save(const std::string& id, const InstalledManifest& record) const;
    // None when there is none, or it cannot be read (it is then of no use).
    std::optional<InstalledManifest> load(const std::string& id) const;
    // Never throws: a manifest left behind is only unused.
    void remove(const std::string& id) const noexcept;
    // Deletes what a save that a crash cut short left (flow recovery calls it); returns their
    // paths.
    std::vector<std::string> removeTemporaryFiles() const;

private:
    std::string _folder;
};
