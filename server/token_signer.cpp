/*
 * Turns claims into a token of three base64url parts joined by dots, and turns such a token back
 * into claims. issue and verify both call _sign over the same text, everything before the second
 * dot, so a change to either part breaks the signature. verify goes from checks on the raw text to
 * the signature, and parses JSON only once the signature has matched. The key is the only state,
 * and it stays fixed after construction.
 */
#include "token_signer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "text_util.h"

using Json = nlohmann::ordered_json;

namespace {

const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace

TokenSigner::TokenSigner(std::string key) : _key(std::move(key)) {
    if (_key.size() < 32) throw std::invalid_argument("the signing key is shorter than 32 bytes");
}

std::string TokenSigner::issue(const Claims& claims) const {
    Json payload = {{"iss", "tovik-server"},
                    {"role", claims.role},
                    {"iat", claims.issuedAt},
                    {"exp", claims.expiresAt}};
    // An empty key id leaves "sub" out altogether; verify reads a missing "sub" back as an empty
    // keyId.
    if (!claims.keyId.empty()) payload["sub"] = claims.keyId;
    const std::string input =
        text_util::base64UrlEncode(kHeader) + "." + text_util::base64UrlEncode(payload.dump());
    return input + "." + text_util::base64UrlEncode(_sign(input));
}

std::optional<TokenSigner::Claims> TokenSigner::verify(const std::string& token,
                                                       std::int64_t now) const {
    if (token.size() > 4096) return std::nullopt;
    const auto first = token.find('.');
    // A missing first dot is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start. "a.b.c" gives 1 and 3; "a.b" and "a.b.c.d" are both refused below.
    const auto second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
        return std::nullopt;
    }
    const auto signature = text_util::base64UrlDecode(std::string_view(token).substr(second + 1));
    const std::string expected = _sign(token.substr(0, second));
    // The sizes must match before CRYPTO_memcmp runs, as it reads expected.size() bytes from both
    // sides.
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
        return std::nullopt;
    }
    // Only a token we signed gets this far; its header must still name our algorithm, so a
    // token can never choose how it is checked.
    const auto header = text_util::base64UrlDecode(std::string_view(token).substr(0, first));
    const auto payload =
        text_util::base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!header || !payload) return std::nullopt;
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    // is_object() is false for it, and must be tested before value(), which throws on anything but
    // an object.
    const Json headerJson = Json::parse(*header, nullptr, false);
    const Json claims = Json::parse(*payload, nullptr, false);
    if (!headerJson.is_object() || headerJson.value("alg", Json()) != "HS256" ||
        !claims.is_object()) {
        return std::nullopt;
    }
    const auto role = claims.find("role");
    const auto exp = claims.find("exp");
    const auto iat = claims.find("iat");
    if (role == claims.end() || !role->is_string() || exp == claims.end() ||
        !exp->is_number_integer() || iat == claims.end() || !iat->is_number_integer()) {
        return std::nullopt;
    }
    const auto sub = claims.find("sub");
    if (sub != claims.end() && !sub->is_string()) return std::nullopt;
    Claims result{role->get<std::string>(), iat->get<std::int64_t>(), exp->get<std::int64_t>(),
                  sub != claims.end() ? sub->get<std::string>() : ""};
    // The expiry second itself no longer counts: exp 1000 passes at 999 and is refused at 1000.
    if (result.expiresAt <= now) return std::nullopt;
    return result;
}

// Returns the raw digest bytes, not text; issue encodes them, while verify decodes the token's
// signature to compare bytes with bytes.
std::string TokenSigner::_sign(const std::string& signingInput) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), _key.data(), static_cast<int>(_key.size()),
              reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(),
              digest, &length)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}
