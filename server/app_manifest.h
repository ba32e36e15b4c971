#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "server_config.h"

// One application's manifest, apps/<id>/app.json, checked: what the catalog shows of it.
struct AppManifest {
    std::string id;
    std::string name;
    std::string shortDescription;
    std::string category;
    std::string minRole;
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    nlohmann::ordered_json launch;   // {"type", "entry"}
    nlohmann::ordered_json install;  // {"installType", "args", "workingDir"?, "executable"?}
    // Where this app's archives are downloaded from instead of this server; may be empty.
    std::string downloadBaseUrl;

    // Reads and checks the manifest; throws ConfigError naming the file, the key and the
    // reason. folderId is the name of the folder the manifest sits in, which the id must match.
    static AppManifest read(const std::string& file, const std::string& folderId,
                            const ServerConfig& config);
};
