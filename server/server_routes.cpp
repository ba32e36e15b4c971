/*
 * Answers the HTTP API: catalog, login by API key, launcher updates, health and file downloads.
 * The constructor wires the helpers together and install registers the handlers. Catalog and
 * application downloads first turn the request into a caller with a role rank, while login trades
 * an API key for a token that carries the role; launcher updates and launcher files need no
 * caller. A file is sent only after its path has been resolved below the fitting folder, with a
 * digest from the shared cache.
 */
#include "server_routes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "file_sender.h"
#include "text_util.h"

using Json = nlohmann::ordered_json;

namespace {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The platform query value, or nullopt after answering 400.
std::optional<std::string> platformOf(const httplib::Request& request,
                                      httplib::Response& response) {
    const std::string platform = request.get_param_value("platform");
    if (!text_util::isSafeName(platform)) {
        answerError(response, 400,
                    "The query parameter platform is missing or not a platform name "
                    "(such as windows-x64).");
        return std::nullopt;
    }
    return platform;
}

// Keeps empty parts, so there is one part more than there are slashes: "apps/a//b" gives four, the
// third one empty. _download relies on this to check the exact depth of a path.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

// _keys and _releases are built from the member _folder, as the parameter has been moved from by
// then.
ServerRoutes::ServerRoutes(DataFolder folder, const ServerConfig& config, AppLibrary& library,
                           DigestCache& digests, std::ostream& errors, LoginLimits loginLimits)
    : _folder(std::move(folder)),
      _config(config),
      _library(library),
      _digests(digests),
      _signer(config.signingKey),
      _keys(_folder, config.apiKeys, errors),
      _identity(config, _signer, _keys),
      _releases(_folder),
      _origin(config.publicUrl, config.trustedProxies),
      _clients(config.trustedProxies),
      _logins(loginLimits),
      _errors(errors) {}

// Call it before the server starts to answer: handlers read _hostAndPort without a lock, and they
// capture this, so the object has to outlive the serving. The port must be the one really bound,
// since it is handed on for building links.
void ServerRoutes::install(httplib::Server& server, const std::string& hostAndPort) {
    _hostAndPort = hostAndPort;
    server.Get("/api/v1/catalog",
               [this](const httplib::Request& request, httplib::Response& response) {
                   _catalog(request, response);
               });
    server.Post("/api/v1/auth/apikey",
                [this](const httplib::Request& request, httplib::Response& response) {
                    _login(request, response);
                });
    server.Get("/api/v1/client/update",
               [this](const httplib::Request& request, httplib::Response& response) {
                   _clientUpdate(request, response);
               });
    server.Get("/healthz",
               [this](const httplib::Request&, httplib::Response& response) { _health(response); });
    server.Get("/downloads/(.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   _download(request, response);
               });
}

void ServerRoutes::_catalog(const httplib::Request& request, httplib::Response& response) const {
    const auto caller = _identity.identify(request);
    if (!caller) return CallerIdentity::refuse(response);
    const auto platform = platformOf(request, response);
    if (!platform) return;
    const auto snapshot = _library.current();
    response.set_content(snapshot->catalogJson(caller->role, caller->rank, *platform,
                                               _origin.of(request, _hostAndPort), _config),
                         "application/json");
}

void ServerRoutes::_health(httplib::Response& response) const {
    response.set_header("Cache-Control", "no-store");
    // Loaded: the data folder (which may be a network share) is there and has been scanned.
    std::error_code error;
    // The overload with an error code makes a lost folder read as false instead of throwing, so
    // the answer is 503 with "loading" and not a 500.
    const bool loaded =
        _library.loaded() && std::filesystem::is_directory(_folder.appsDir(), error);
    // Draining wins over the rest: a loaded server that is stopping answers 503 with "stopping",
    // not 200.
    const char* status = _draining ? "stopping" : loaded ? "ok" : "loading";
    response.status = !_draining && loaded ? 200 : 503;
    response.set_content(Json{{"status", status}, {"version", TOVIK_VERSION}}.dump(),
                         "application/json");
}

// The order matters: a malformed body is refused before it counts as an attempt, the limiter is
// asked before the key is looked up, and only a key that was found is reported back as a success.
void ServerRoutes::_login(const httplib::Request& request, httplib::Response& response) {
    const Json body = Json::parse(request.body, nullptr, false);
    // A parse failure gives a discarded value, which is not an object. The contains test has to
    // come before the lookup, as operator[] on a const value must not be given a missing member.
    if (!body.is_object() || !body.contains("apiKey") || !body["apiKey"].is_string()) {
        return answerError(response, 400,
                           "The body must be a JSON object with the text member apiKey.");
    }
    const std::string key = body["apiKey"].get<std::string>();
    const std::string client = _clients.of(request);
    if (const std::int64_t wait = _logins.attempt(client, key); wait > 0) {
        response.set_header("Retry-After", std::to_string(wait));
        return answerError(
            response, 429,
            "Too many login attempts. Try again in " + std::to_string(wait) + " seconds.");
    }
    const auto stored = _keys.find(key);
    if (!stored) {
        {
            // Requests run on several threads; the lock keeps one login's line whole. The line
            // names the client and leaves the key out.
            std::lock_guard lock(_errorsMutex);
            _errors << "tovik-server: failed login from " << client << std::endl;
        }
        return answerError(response, 401, "Invalid API key");
    }
    _logins.succeeded(client, key);
    const std::int64_t now = nowSeconds();
    // Issue and expiry come from one reading of the clock: with a lifetime of 86400, a token
    // issued at 1000 expires at 87400.
    const TokenSigner::Claims claims{stored->role, now, now + _config.tokenLifetimeSeconds,
                                     ApiKeys::idOf(*stored)};
    const Json answer = {{"jwt", _signer.issue(claims)},
                         {"role", stored->role},
                         {"expiresAt", text_util::utcTimestamp(claims.expiresAt)}};
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.dump(), "application/json");
}

void ServerRoutes::_clientUpdate(const httplib::Request& request,
                                 httplib::Response& response) const {
    const auto platform = platformOf(request, response);
    if (!platform) return;
    const auto release = _releases.latest(*platform);
    if (!release) {
        return answerError(response, 404, "No launcher release for " + *platform + ".");
    }
    const std::string proxy =
        _origin.of(request, _hostAndPort) + "/downloads/" + release->relativePath;
    Json direct = nullptr;
    Json directSha = nullptr;
    if (!_config.clientDownloadBaseUrl.empty()) {
        // The direct base URL stands in for the leading client/, so client/a/b/c.zip becomes the
        // base plus /a/b/c.zip. Without a base both direct links stay null, and the link through
        // this server is given either way.
        const std::string below = release->relativePath.substr(std::string("client/").size());
        direct = _config.clientDownloadBaseUrl + "/" + below;
        directSha = direct.get<std::string>() + ".sha256";
    }
    const Json answer = {
        {"latestVersion", release->version},
        {"downloadUrl", direct},
        {"sha256Url", directSha},
        {"proxyDownloadUrl", proxy},
        {"proxySha256Url", proxy + ".sha256"},
        {"publishedAt", release->publishedAt},
        {"releaseNotes", release->releaseNotes ? Json(*release->releaseNotes) : Json(nullptr)}};
    response.set_content(answer.dump(), "application/json");
}

void ServerRoutes::_download(const httplib::Request& request, httplib::Response& response) const {
    const std::string relative = request.matches[1];
    const auto parts = split(relative);
    // The launcher's own releases are public, as anyone may download the launcher: its update
    // check sends no token, and a stale token must not stop an update either.
    if (parts.size() == 4 && parts[0] == "client") {
        return _downloadClientFile(request, response, relative);
    }
    const auto caller = _identity.identify(request);
    if (!caller) return CallerIdentity::refuse(response);
    if (parts.size() != 5 || parts[0] != "apps") {
        return answerError(response, 404, "Not found.");
    }
    const auto snapshot = _library.current();
    const PublishedApp* app = snapshot->find(parts[1]);
    // Resolved below apps/ itself: a link there must not reach the config or the signing key.
    const auto path = resolveInside(_folder.appsDir(), relative.substr(5));
    if (!app || !path) return answerError(response, 404, "Not found.");
    // Without a token the answer is the same refusal as for a failed identification; with one it
    // is 403. If minRank is 2, a caller of rank 1 with a token gets 403.
    if (app->minRank > caller->rank) {
        if (!caller->hasToken) return CallerIdentity::refuse(response);
        return answerError(
            response, 403,
            "This application needs the role " + app->manifest.minRole + " or higher.");
    }
    // One stamp serves both the digest and the sending, so the two refer to the same state of the
    // file.
    const auto stamp = FileStamp::of(*path);
    if (!stamp) return answerError(response, 404, "Not found.");
    std::string sha;
    try {
        // A digest that cannot be had, as when the file goes away after the stamp, is answered 404
        // rather than by the server's general 500.
        sha = _digests.digestOf(relative, *stamp);
    } catch (const std::exception&) {
        return answerError(response, 404, "Not found.");
    }
    sendFile(request, response, *path, *stamp, sha, "application/octet-stream");
}

// Tries the file itself first and falls back to a computed digest only when the path does not
// resolve. A path that resolves but yields no stamp ends in 404 without the fallback.
void ServerRoutes::_downloadClientFile(const httplib::Request& request, httplib::Response& response,
                                       const std::string& relative) const {
    const std::string below = relative.substr(std::string("client/").size());
    if (const auto path = resolveInside(_folder.clientDir(), below)) {
        const auto stamp = FileStamp::of(*path);
        if (!stamp) return answerError(response, 404, "Not found.");
        try {
            const std::string sha = _digests.digestOf(relative, *stamp);
            const bool digestFile = relative.ends_with(".sha256") || relative.ends_with(".sig");
            return sendFile(request, response, *path, *stamp, sha,
                            digestFile ? "text/plain" : "application/zip");
        } catch (const std::exception&) {
            return answerError(response, 404, "Not found.");
        }
    }
    // A package published without its digest file: the digest is answered all the same.
    if (relative.ends_with(".zip.sha256")) {
        // 7 is the length of .sha256, so client/a/b/c.zip.sha256 leads to client/a/b/c.zip.
        const std::string package = relative.substr(0, relative.size() - 7);
        if (const auto path =
                resolveInside(_folder.clientDir(), package.substr(std::string("client/").size()))) {
            if (const auto stamp = FileStamp::of(*path)) {
                const std::string sha = _digests.digestOf(package, *stamp);
                // The answer is the digest, two spaces and the bare file name, the line format
                // that sha256sum -c reads. package starts with client/, so a slash is always
                // found.
                const auto slash = package.rfind('/');
                response.set_content(sha + "  " + package.substr(slash + 1) + "\n", "text/plain");
                return;
            }
        }
    }
    answerError(response, 404, "Not found.");
}
