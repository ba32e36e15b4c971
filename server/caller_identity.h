#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "key_ring.h"
#include "server_config.h"
#include "token_signer.h"

// Who sent a request, from its bearer token.
struct Caller {
    std::string role;
    std::size_t rank = 0;
    bool hasToken = false;
};

class CallerIdentity {
public:
    CallerIdentity(const ServerConfig& config, const TokenSigner& signer, KeyRing& keys)
        : _config(config), _signer(signer), _keys(keys) {}

    // The guest without an Authorization header; nullopt for a header that is not a bearer
    // token this server signed, that expired, that names a role no longer configured or that
    // was issued for a key since revoked.
    std::optional<Caller> identify(const httplib::Request& request) const;

    // A response that refuses the request's token.
    static void refuse(httplib::Response& response);

private:
    const ServerConfig& _config;
    const TokenSigner& _signer;
    KeyRing& _keys;
};

// A JSON error body {"error": message} with that status.
void answerError(httplib::Response& response, int status, const std::string& message);
