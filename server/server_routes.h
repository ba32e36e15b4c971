#pragma once

#include <httplib.h>

#include <string>

#include "api_keys.h"
#include "app_library.h"
#include "caller_identity.h"
#include "client_releases.h"
#include "digest_cache.h"
#include "link_origin.h"
#include "server_config.h"
#include "token_signer.h"

// The HTTP API: catalog, login, launcher update and downloads.
class ServerRoutes {
public:
    ServerRoutes(DataFolder folder, const ServerConfig& config, AppLibrary& library,
                 DigestCache& digests);

    // hostAndPort: what links name when the request has no usable Host header.
    void install(httplib::Server& server, const std::string& hostAndPort);

private:
    void _catalog(const httplib::Request& request, httplib::Response& response) const;
    void _login(const httplib::Request& request, httplib::Response& response) const;
    void _clientUpdate(const httplib::Request& request, httplib::Response& response) const;
    void _download(const httplib::Request& request, httplib::Response& response) const;
    void _downloadClientFile(const httplib::Request& request, httplib::Response& response,
                             const std::string& relative) const;

    DataFolder _folder;
    const ServerConfig& _config;
    AppLibrary& _library;
    DigestCache& _digests;
    TokenSigner _signer;
    ApiKeys _keys;
    CallerIdentity _identity;
    ClientReleases _releases;
    LinkOrigin _origin;
    std::string _hostAndPort;
};
