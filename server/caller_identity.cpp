/*
 * Works out who sends a request from its bearer token, and writes the JSON error answers. No
 * Authorization header means the guest role; a header that is present but fails any check gives
 * nullopt, not guest.
 */
#include "caller_identity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

std::optional<Caller> CallerIdentity::identify(const httplib::Request& request) const {
    if (!request.has_header("Authorization")) {
        return Caller{_config.guestRole(), 0, false};
    }
    const std::string header = request.get_header_value("Authorization");
    // Seven characters cover "bearer " with its space. The scheme's case is ignored, so "BEARER
    // abc" passes and leaves "abc" as the token.
    std::string scheme = header.substr(0, std::min<std::size_t>(header.size(), 7));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "bearer ") return std::nullopt;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto claims = _signer.verify(header.substr(7), now);
    if (!claims) return std::nullopt;
    // Removing a key from the config thus also ends the tokens that name it. Tokens without a key
    // id skip this check.
    if (!claims->keyId.empty() && !_keys.holdsId(claims->keyId)) return std::nullopt;
    // The rank comes from the present config, so a token whose role was removed is refused.
    const auto rank = _config.rankOf(claims->role);
    if (!rank) return std::nullopt;
    return Caller{claims->role, *rank, true};
}

void CallerIdentity::refuse(httplib::Response& response) {
    response.set_header("WWW-Authenticate", "Bearer");
    answerError(response, 401,
                "The bearer token is missing, malformed, expired or not signed by this server. "
                "Log in again.");
}

void answerError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(nlohmann::ordered_json{{"error", message}}.dump(), "application/json");
}
