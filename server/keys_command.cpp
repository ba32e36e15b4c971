/*
 * Changes or prints the API key list in a data folder's config. runKeys picks one helper by the
 * action on the command line and hands back its exit code. The helpers that add and revoke load
 * the whole config, edit its key list in memory and save that list back, holding a ConfigLock all
 * the while; the listing helper only reads and takes no lock. A ConfigError is not caught here and
 * reaches the caller.
 */
#include "keys_command.h"

#include <algorithm>
#include <iostream>

#include "api_keys.h"
#include "server_config.h"

namespace {

int addKey(const DataFolder& folder, const CommandLine& line) {
    // Taken before the load, not just around the save: a second command that saved in between
    // would have its change overwritten by the older list held here.
    const ConfigLock lock(folder);
    ServerConfig config = ServerConfig::load(folder);
    if (!config.rankOf(line.keyRole)) {
        std::string known;
        // Starts at 1 to leave the first role out of the message: roles a, b, c are listed as "b,
        // c".
        for (std::size_t i = 1; i < config.roles.size(); ++i) {
            known += (known.empty() ? "" : ", ") + config.roles[i];
        }
        throw ConfigError("\"" + line.keyRole +
                          "\" is not a configured role (roles with keys: " + known + ")");
    }
    if (line.keyRole == config.guestRole()) {
        throw ConfigError(line.keyRole + " is what callers without a token are; it needs no key");
    }
    const std::string key = ApiKeys::generate();
    const StoredApiKey stored{line.keyRole, ApiKeys::digestOf(key), line.keyLabel};
    config.apiKeys.push_back(stored);
    ServerConfig::saveApiKeys(folder, config.apiKeys);
    // Shown this once: only its digest is kept.
    std::cout << "api-key " << stored.role << " " << key << "\n"
              << "key-id " << ApiKeys::idOf(stored) << std::endl;
    return 0;
}

int listKeys(const DataFolder& folder) {
    const ServerConfig config = ServerConfig::load(folder);
    for (const StoredApiKey& stored : config.apiKeys) {
        std::cout << ApiKeys::idOf(stored) << " " << stored.role
                  << (stored.label.empty() ? "" : " " + stored.label) << "\n";
    }
    std::cout << std::flush;
    return 0;
}

int revokeKey(const DataFolder& folder, const CommandLine& line) {
    const ConfigLock lock(folder);
    ServerConfig config = ServerConfig::load(folder);
    const auto named = [&](const StoredApiKey& stored) {
        return ApiKeys::idOf(stored) == line.keyId;
    };
    const auto count = std::count_if(config.apiKeys.begin(), config.apiKeys.end(), named);
    // Returns before the save, so an unknown id leaves the config as it was.
    if (count == 0) {
        std::cerr << "tovik-server: no key has the id " << line.keyId << " (see keys list)"
                  << std::endl;
        return 1;
    }
    std::string role;
    // Read before the erase below, which drops the entries the role is taken from.
    for (const StoredApiKey& stored : config.apiKeys) {
        if (named(stored)) role = stored.role;
    }
    std::erase_if(config.apiKeys, named);
    ServerConfig::saveApiKeys(folder, config.apiKeys);
    std::cout << "revoked " << line.keyId << " " << role << std::endl;
    return 0;
}

}  // namespace

int runKeys(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    switch (line.keysAction) {
        case CommandLine::KeysAction::Add:
            return addKey(folder, line);
        case CommandLine::KeysAction::List:
            return listKeys(folder);
        case CommandLine::KeysAction::Revoke:
            return revokeKey(folder, line);
    }
    // Reached only when the action is none of the three above.
    return 1;
}
