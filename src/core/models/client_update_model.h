#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The server's description of the newest launcher release.
struct ClientUpdateInfo {
    std::string latestVersion;
    // The package and its digest file at their direct source.
    std::optional<std::string> downloadUrl;
    std::optional<std::string> sha256Url;
    // The same two files served through the launcher's server.
    std::string proxyDownloadUrl;
    std::string proxySha256Url;

    // Missing or null keys take the defaults; any of the seven known keys ("publishedAt" and
    // "releaseNotes" included, though unused) holding something other than a string or null
    // throws JsonTypeError. Unknown keys are ignored.
    static ClientUpdateInfo fromJson(const nlohmann::ordered_json& object);
    bool operator==(const ClientUpdateInfo&) const = default;
};
