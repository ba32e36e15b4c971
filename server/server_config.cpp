/*
 * Turns config.json and signing.key into one checked ServerConfig, and writes config.json back.
 * Loading stops at the first bad value: refuse throws ConfigError, so a config that load returns
 * has passed the checks. Roles are read before API keys, because a key must name a configured
 * role. Both ways of writing go through replaceFile, which swaps in a finished file; ConfigLock is
 * separate, for the caller to hold around a read and the write that follows.
 */
#include "server_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ip_address.h"
#include "owner_only_file.h"
#include "text_util.h"

using Json = nlohmann::ordered_json;

namespace {

// An empty key leaves out the quoted part of the message, for faults of the whole file. It never
// returns, so callers use the checked value straight after the call.
[[noreturn]] void refuse(const std::string& file, const std::string& key,
                         const std::string& reason) {
    throw ConfigError(file + ": " + (key.empty() ? "" : "\"" + key + "\": ") + reason);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path, "", "cannot be read (is this a data folder made by `init`?)");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing key, a null and an empty text all give "", which means not set. A trailing slash is
// refused because paths are joined on with a slash of their own.
std::string optionalUrl(const Json& config, const std::string& file, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) return "";
    if (!it->is_string()) refuse(file, key, "must be a text");
    const std::string url = it->get<std::string>();
    if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://")) {
        refuse(file, key, "must start with http:// or https://");
    }
    if (url.ends_with("/")) refuse(file, key, "must not end with /");
    return url;
}

// True for an empty text too, so callers check the length separately. Upper-case digits fail.
bool isHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Two digits make a byte: "0aff" gives 10 and 255. The text must have passed isHex and have an
// even length, as a single last digit would be dropped.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Starting from Json::array() makes an empty list come out as [] and not as null, which load would
// refuse.
Json keysJson(const std::vector<StoredApiKey>& apiKeys) {
    Json keys = Json::array();
    for (const StoredApiKey& key : apiKeys) {
        keys.push_back({{"role", key.role}, {"sha256", key.sha256}, {"label", key.label}});
    }
    return keys;
}

// Written to a temporary file beside it (with the mode of the file it replaces), flushed to
// disk and renamed over it.
void replaceFile(const std::string& file, const std::string& content) {
    struct stat info {};
    const mode_t mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    // The same folder keeps the rename within one file system, and the process id keeps two
    // processes from writing the same temporary file.
    const std::string temporary = file + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) refuse(file, "", std::string("cannot be written: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // open narrows the mode by the umask, so fchmod sets it in full. fsync comes before the
    // rename, so that the name does not move to content that has yet to reach the disk.
    const bool ok = written == content.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
        // With ok true it was rename that failed and errno is fresh; otherwise the cause was saved
        // before close could change it.
        const int failure = ok ? errno : error;
        std::remove(temporary.c_str());
        refuse(file, "", std::string("cannot be written: ") + std::strerror(failure));
    }
}

}  // namespace

// The rank is the position in roles: with the defaults Guest is 0 and Admin is 3. Reordering the
// list changes the ranks.
std::optional<std::size_t> ServerConfig::rankOf(const std::string& role) const {
    const auto it = std::find(roles.begin(), roles.end(), role);
    if (it == roles.end()) return std::nullopt;
    return static_cast<std::size_t>(it - roles.begin());
}

ServerConfig ServerConfig::load(const DataFolder& folder) {
    const std::string file = folder.configFile();
    const Json config = Json::parse(readFile(file), nullptr, false);
    if (config.is_discarded()) refuse(file, "", "is not valid JSON");
    if (!config.is_object()) refuse(file, "", "must hold a JSON object");

    ServerConfig result;
    if (const auto roles = config.find("roles"); roles != config.end()) {
        if (!roles->is_array() || roles->empty()) {
            refuse(file, "roles", "must be a non-empty list of role names, lowest first");
        }
        result.roles.clear();
        for (const Json& role : *roles) {
            if (!role.is_string() || !text_util::isSafeName(role.get<std::string>())) {
                refuse(file, "roles", "holds " + role.dump() + ", which is not a role name");
            }
            // rankOf searches the names accepted so far. A second entry of the same name could
            // never be found, as the search stops at the first.
            if (result.rankOf(role.get<std::string>())) {
                refuse(file, "roles", "names " + role.dump() + " twice");
            }
            result.roles.push_back(role.get<std::string>());
        }
    }
    if (const auto keys = config.find("apiKeys"); keys != config.end()) {
        if (!keys->is_array()) refuse(file, "apiKeys", "must be a list");
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const Json& entry = (*keys)[i];
            const std::string where = "apiKeys[" + std::to_string(i) + "]";
            if (!entry.is_object()) refuse(file, where, "must be an object");
            const Json role = entry.value("role", Json());
            const Json digest = entry.value("sha256", Json());
            if (!role.is_string() || !result.rankOf(role.get<std::string>())) {
                refuse(file, where + ".role",
                       "must be one of the configured roles, not " + role.dump());
            }
            if (!digest.is_string() || digest.get<std::string>().size() != 64 ||
                !isHex(digest.get<std::string>())) {
                refuse(file, where + ".sha256",
                       "must be the key's SHA-256 as 64 lower-case hexadecimal digits");
            }
            // A label never stops the load: one that is missing or not a text becomes empty.
            const Json label = entry.value("label", Json(""));
            result.apiKeys.push_back({role.get<std::string>(), digest.get<std::string>(),
                                      label.is_string() ? label.get<std::string>() : ""});
        }
    }
    if (const auto life = config.find("tokenLifetimeSeconds"); life != config.end()) {
        if (!life->is_number_integer() || life->get<std::int64_t>() < 1) {
            refuse(file, "tokenLifetimeSeconds", "must be a whole number of seconds above 0");
        }
        result.tokenLifetimeSeconds = life->get<std::int64_t>();
    }
    result.publicUrl = optionalUrl(config, file, "publicUrl");
    if (const auto proxies = config.find("trustedProxies");
        proxies != config.end() && !proxies->is_null()) {
        if (!proxies->is_array()) refuse(file, "trustedProxies", "must be a list of IP addresses");
        for (const Json& proxy : *proxies) {
            if (!proxy.is_string() || !IpAddress::parse(proxy.get<std::string>())) {
                refuse(file, "trustedProxies",
                       "holds " + proxy.dump() + ", which is not an IP address such as 10.0.0.5");
            }
            result.trustedProxies.push_back(proxy.get<std::string>());
        }
    }
    result.downloadBaseUrl = optionalUrl(config, file, "downloadBaseUrl");
    result.clientDownloadBaseUrl = optionalUrl(config, file, "clientDownloadBaseUrl");

    const std::string keyFile = folder.signingKeyFile();
    std::string key = readFile(keyFile);
    // writeNewSigningKey ends the file with a newline, which would fail the hex check if it were
    // left in.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) {
        key.pop_back();
    }
    if (key.size() < 64 || key.size() % 2 != 0 || !isHex(key)) {
        refuse(keyFile, "", "must hold at least 64 lower-case hexadecimal digits");
    }
    result.signingKey = fromHex(key);
    return result;
}

// Edits the parsed document rather than a loaded ServerConfig, so members without a field there
// survive, in their order. Without a ConfigLock held by the caller, two runs at once could start
// from the same content, and the later rename would drop the earlier change.
void ServerConfig::saveApiKeys(const DataFolder& folder, const std::vector<StoredApiKey>& keys) {
    const std::string file = folder.configFile();
    Json config = Json::parse(readFile(file), nullptr, false);
    if (!config.is_object()) refuse(file, "", "must hold a JSON object");
    config["apiKeys"] = keysJson(keys);
    replaceFile(file, config.dump(2) + "\n");
}

// Waits until any other holder lets go. The lock sits on a file of its own because replaceFile
// renames a new file over config.json, and a lock on the old one would no longer guard the name.
ConfigLock::ConfigLock(const DataFolder& folder) {
    const std::string file = folder.root + "/.config.lock";
    _fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_fd < 0 || ::flock(_fd, LOCK_EX) != 0) {
        const int error = errno;
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here.
        if (_fd >= 0) ::close(_fd);
        throw ConfigError(file + ": cannot be locked: " + std::strerror(error));
    }
}

ConfigLock::~ConfigLock() { ::close(_fd); }

// Builds the document from the fields alone, so unlike saveApiKeys it drops members of an existing
// config.json that have no field here.
void ServerConfig::save(const DataFolder& folder) const {
    const Json keys = keysJson(apiKeys);
    const Json config = {{"roles", roles},
                         {"apiKeys", keys},
                         {"tokenLifetimeSeconds", tokenLifetimeSeconds},
                         {"publicUrl", publicUrl},
                         {"trustedProxies", trustedProxies},
                         {"downloadBaseUrl", downloadBaseUrl},
                         {"clientDownloadBaseUrl", clientDownloadBaseUrl}};
    replaceFile(folder.configFile(), config.dump(2) + "\n");
}

void writeNewSigningKey(const DataFolder& folder) {
    // The key signs every token: only the server's own user may read it, from the start.
    try {
        writeOwnerOnlyFile(folder.signingKeyFile(), text_util::randomHex(32) + "\n");
    } catch (const std::runtime_error& failure) {
        throw ConfigError(failure.what());
    }
}
