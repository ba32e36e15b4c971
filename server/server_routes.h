#pragma once

#include <httplib.h>

#include <atomic>
#include <ostream>
#include <string>

#include "app_library.h"
#include "caller_identity.h"
#include "client_address.h"
#include "client_releases.h"
#include "digest_cache.h"
#include "key_ring.h"
#include "link_origin.h"
#include "login_limiter.h"
#include "server_config.h"
#include "token_signer.h"

// The HTTP API: catalog, login, launcher update, downloads and the health check.
class ServerRoutes {
public:
    // errors: where failed logins are reported (with the address, never the key).
    ServerRoutes(DataFolder folder, const ServerConfig& config, AppLibrary& library,
                 DigestCache& digests, std::ostream& errors, LoginLimits loginLimits = {});

    // hostAndPort: what links name when the request has no usable Host header.
    void install(httplib::Server& server, const std::string& hostAndPort);
    // From now on the health check answers 503, so that load balancers send no new work.
    void drain() { _draining = true; }
    // The address a request comes from, behind a trusted proxy too.
    const ClientAddress& clientAddress() const { return _clients; }

private:
    void _catalog(const httplib::Request& request, httplib::Response& response) const;
    void _login(const httplib::Request& request, httplib::Response& response);
    void _health(httplib::Response& response) const;
    void _clientUpdate(const httplib::Request& request, httplib::Response& response) const;
    void _download(const httplib::Request& request, httplib::Response& response) const;
    void _downloadClientFile(const httplib::Request& request, httplib::Response& response,
                             const std::string& relative) const;

    DataFolder _folder;
    const ServerConfig& _config;
    AppLibrary& _library;
    DigestCache& _digests;
    TokenSigner _signer;
    KeyRing _keys;
    CallerIdentity _identity;
    ClientReleases _releases;
    LinkOrigin _origin;
    ClientAddress _clients;
    LoginLimiter _logins;
    std::ostream& _errors;
    std::mutex _errorsMutex;
    std::atomic<bool> _draining{false};
    std::string _hostAndPort;
};
