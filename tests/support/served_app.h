#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "common/sha256.h"

// A catalog entry for an archive served at `url`: one ZIP asset named "<id>.zip" with the
// archive file's own digest.
inline nlohmann::ordered_json servedAppJson(const std::string& id, const std::string& name,
                                            const std::string& version, const std::string& url,
                                            const std::string& archivePath) {
    return {
        {"id", id},
        {"name", name},
        {"latest", {{"version", version}}},
        {"asset",
         {{"name", id + ".zip"}, {"downloadUrl", url}, {"sha256", Sha256::ofFile(archivePath)}}}};
}
