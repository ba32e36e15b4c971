#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "ip_address.h"
#include "server_config.h"

// The origin ("https://tovik.example.com") that links in answers start with: the configured
// public URL; else, for a request that comes from a trusted proxy, the scheme and host it
// forwards (X-Forwarded-Proto, X-Forwarded-Host); else "http://" and the request's Host. Nobody
// but a trusted proxy can make the server believe it is reached over https or by another name.
class LinkOrigin {
public:
    // trustedProxies: the peers whose forwarded headers are believed (already checked
    // addresses, as ServerConfig::load checks them).
    LinkOrigin(std::string publicUrl, const std::vector<std::string>& trustedProxies);

    // fallback: the host and port to name when the request's Host is missing or not plain.
    std::string of(const httplib::Request& request, const std::string& fallback) const;

private:
    bool _trusted(const httplib::Request& request) const;

    std::string _publicUrl;
    std::vector<IpAddress> _trustedProxies;
};
