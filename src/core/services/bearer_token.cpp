/*
 * Adds the Authorization header when the request and the API base URL share an origin.
 */
#include "services/bearer_token.h"

namespace {

bool isApiOrigin(const std::string& url, const std::string& apiBaseUrl) {
    // Two empty optionals compare equal, so without the test of origin two URLs lacking one would
    // match.
    const std::optional<std::string> origin = httpOrigin(url);
    return origin && origin == httpOrigin(apiBaseUrl);
}

}  // namespace

void addBearerToken(HttpRequest& request, const std::string& apiBaseUrl,
                    const std::optional<std::string>& token) {
    if (!token || token->empty() || !isApiOrigin(request.url, apiBaseUrl)) return;
    request.headers.emplace_back("Authorization", "Bearer " + *token);
}
