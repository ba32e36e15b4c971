#pragma once

#include <optional>
#include <string>

#include "server_config.h"

// The launcher's own releases, client/<platform>/<version>/<package>.zip with its digest file
// "<package>.zip.sha256" and optional release notes "notes.txt" beside it.
struct ClientRelease {
    std::string platform;
    std::string version;
    std::string packageName;
    std::string relativePath;  // below the data folder, "client/..."
    std::string publishedAt;
    std::optional<std::string> releaseNotes;
};

class ClientReleases {
public:
    explicit ClientReleases(DataFolder folder) : _folder(std::move(folder)) {}

    // The newest release for the platform by the launcher's version order, read afresh.
    std::optional<ClientRelease> latest(const std::string& platform) const;

private:
    DataFolder _folder;
};
