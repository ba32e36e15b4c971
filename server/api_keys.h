#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server_config.h"

// The configured API keys, known only by their SHA-256.
class ApiKeys {
public:
    explicit ApiKeys(std::vector<StoredApiKey> keys) : _keys(std::move(keys)) {}

    // A new random key with 256 bits of entropy, as handed to a user once.
    static std::string generate();
    static std::string digestOf(const std::string& key);
    // What `keys list` and tokens name a key by: the start of its digest, which says nothing
    // of the key itself.
    static std::string idOf(const StoredApiKey& stored) { return stored.sha256.substr(0, 12); }

    // The role of the key, or nullopt. Every stored digest is compared in constant time, and
    // all of them always are, so the answer's timing says nothing about the keys.
    std::optional<std::string> roleOf(const std::string& key) const;
    // The stored entry of the key, or nullopt; compared as roleOf does.
    std::optional<StoredApiKey> find(const std::string& key) const;
    // True when a key with that id is configured.
    bool holdsId(const std::string& id) const;

private:
    std::vector<StoredApiKey> _keys;
};
