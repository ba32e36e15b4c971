#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bearer tokens as JSON Web Tokens signed with HMAC-SHA256 ("HS256"). Everything a server
// needs to accept a token is inside it and the signing key, so any number of servers that
// share the key accept each other's tokens without a shared session store.
class TokenSigner {
public:
    struct Claims {
        std::string role;
        std::int64_t issuedAt = 0;
        std::int64_t expiresAt = 0;  // seconds since the epoch
        // The id of the API key the token was issued for ("sub"); empty in tokens issued
        // before keys had ids.
        std::string keyId;
    };

    // key: the raw secret, at least 32 bytes.
    explicit TokenSigner(std::string key);

    std::string issue(const Claims& claims) const;
    // The claims of a well-formed token with a valid signature that has not expired at `now`;
    // nullopt for anything else. Signatures are compared in constant time.
    std::optional<Claims> verify(const std::string& token, std::int64_t now) const;

private:
    std::string _sign(const std::string& signingInput) const;

    std::string _key;
};
