#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A config value or file that the server refuses, with the file, the key and the reason.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The places inside a data folder.
struct DataFolder {
    std::string root;

    std::string configFile() const { return root + "/config.json"; }
    std::string signingKeyFile() const { return root + "/signing.key"; }
    std::string appsDir() const { return root + "/apps"; }
    std::string clientDir() const { return root + "/client"; }
    std::string cacheDir() const { return root + "/cache"; }
};

// An API key as the config stores it: only its SHA-256, never the key itself.
struct StoredApiKey {
    std::string role;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string label;
};

// The data folder's config.json and signing key.
struct ServerConfig {
    // Lowest first; the first is the role of a caller without a token.
    std::vector<std::string> roles = {"Guest", "Tester", "Developer", "Admin"};
    std::vector<StoredApiKey> apiKeys;
    std::int64_t tokenLifetimeSeconds = 24 * 3600;
    // The origin written into download links; empty takes the request's Host (or what a
    // trusted proxy forwards).
    std::string publicUrl;
    // The IP addresses of the reverse proxies whose X-Forwarded-Proto and X-Forwarded-Host
    // shape links; nobody else's are believed.
    std::vector<std::string> trustedProxies;
    // When set, application archive links point here (plus the archive's path below apps/)
    // instead of this server; a manifest's own downloadBaseUrl wins over it.
    std::string downloadBaseUrl;
    // When set, the launcher update document also names direct links below this URL.
    std::string clientDownloadBaseUrl;
    // The raw HMAC key of the bearer tokens, from signing.key.
    std::string signingKey;

    // The rank of a role, or nullopt when the role is not configured.
    std::optional<std::size_t> rankOf(const std::string& role) const;
    const std::string& guestRole() const { return roles.front(); }

    // Reads and checks config.json and signing.key; throws ConfigError.
    static ServerConfig load(const DataFolder& folder);
    // Writes config.json (not the signing key).
    void save(const DataFolder& folder) const;
    // Replaces the apiKeys of config.json and keeps everything else in it as it is. The file is
    // written beside and renamed over, so a running server never reads half of it.
    static void saveApiKeys(const DataFolder& folder, const std::vector<StoredApiKey>& keys);
};

// Holds the data folder's config lock (a file beside config.json) while it lives, so that two
// commands changing the config one after the other do not lose either change.
class ConfigLock {
public:
    explicit ConfigLock(const DataFolder& folder);
    ~ConfigLock();
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

private:
    int _fd = -1;
};

// A new signing key file, readable and writable by its owner only from its creation on; throws
// ConfigError when it cannot be made or written (never replaces one).
void writeNewSigningKey(const DataFolder& folder);
