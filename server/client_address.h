#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "ip_address.h"

// The address a request really comes from, for rate limits and the access log: the peer; but
// when the peer is a trusted proxy, the nearest address in X-Forwarded-For that is not one of
// the trusted proxies. Nobody else's X-Forwarded-For is believed.
class ClientAddress {
public:
    explicit ClientAddress(const std::vector<std::string>& trustedProxies);

    std::string of(const httplib::Request& request) const;

private:
    bool _trusted(const std::string& address) const;

    std::vector<IpAddress> _trustedProxies;
};
