#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The launcher's persistent state, read from and written to state.json. Records are immutable
// values; changes build new records with copyWith and save the whole root.

using Json = nlohmann::ordered_json;

// How an application is started: "executable" or "python", and the program or script.
struct CatalogLaunch {
    std::string type = "executable";
    std::string entry;

    static CatalogLaunch fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const CatalogLaunch&) const = default;
};

struct StateSettings {
    std::string installRootDir;
    std::string downloadsDir;
    std::string preferredPlatform = "linux-x64";
    std::string apiBaseUrl;

    static StateSettings fromJson(const Json& object);
    Json toJson() const;
    StateSettings copyWith(std::string newApiBaseUrl) const;
    bool operator==(const StateSettings&) const = default;
};

struct StateAuth {
    std::optional<std::string> jwt;
    std::string role = "Guest";
    std::optional<std::string> expiresAt;
    // Set by the state store when the credential store could not be read: the token is not
    // known (jwt is empty) but may well be stored. Never written to the document; a save of a
    // state with this mark leaves the stored token alone.
    bool tokenUnknown = false;

    static StateAuth fromJson(const Json& object);
    Json toJson() const;
    // The logged-out section: role "Guest", no token, no expiry.
    static StateAuth guest();
    bool hasToken() const { return jwt.has_value() && !jwt->empty(); }
    bool operator==(const StateAuth&) const = default;
};

struct StateSession {
    std::string startedAt;
    std::vector<std::string> updatedAppIds;

    static StateSession fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const StateSession&) const = default;
};

struct StateDownloads {
    std::vector<Json> active;
    std::vector<Json> history;

    static StateDownloads fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const StateDownloads&) const = default;
};

struct InstalledAppEntry {
    bool installed = true;
    std::string version;
    std::string installDir;
    std::string platform;
    CatalogLaunch launch;
    std::optional<std::string> executable;
    std::optional<std::string> workingDir;
    std::vector<std::string> args;
    std::string installedAt;
    bool updatedThisSession = false;
    std::optional<std::string> lastLaunchAt;

    static InstalledAppEntry fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const InstalledAppEntry&) const = default;
};

// Application ids to entries, in the order read; new ids go last. Ids are found through an
// index, so reading, building and searching stay linear with thousands of apps.
class InstalledApps {
public:
    using Item = std::pair<std::string, InstalledAppEntry>;

    InstalledApps() = default;
    // The items in order; a repeated id keeps its first place and takes the last entry.
    explicit InstalledApps(std::vector<Item> items);

    const InstalledAppEntry* find(const std::string& id) const;
    // Replaces the entry of an existing id in its place, or appends a new id.
    InstalledApps with(const std::string& id, InstalledAppEntry entry) const&;
    // The same on a map that is not needed any more: changed in place rather than copied, so
    // that building a map entry by entry stays linear in copies.
    InstalledApps with(const std::string& id, InstalledAppEntry entry) &&;
    const std::vector<Item>& items() const { return _items; }
    bool empty() const { return _items.empty(); }
    std::size_t size() const { return _items.size(); }
    bool operator==(const InstalledApps& other) const { return _items == other._items; }

private:
    void put(std::string id, InstalledAppEntry entry);

    std::vector<Item> _items;
    std::unordered_map<std::string, std::size_t> _positions;
};

class AppState {
public:
    std::int64_t schemaVersion = 1;
    StateSettings settings;
    StateAuth auth;
    InstalledApps installedApps;
    StateSession session;
    StateDownloads downloads;

    static AppState fromJson(const Json& object);
    Json toJson() const;
    // The document as state.json holds it: exactly toJson().dump(2, ' ', false), written
    // without building the JSON document first (which cost several times the writing with
    // thousands of installed apps).
    std::string toText() const;
    AppState copyWith(std::optional<StateSettings> newSettings = std::nullopt,
                      std::optional<StateAuth> newAuth = std::nullopt,
                      std::optional<InstalledApps> newInstalledApps = std::nullopt,
                      std::optional<StateSession> newSession = std::nullopt) const;
    bool operator==(const AppState&) const = default;
};
