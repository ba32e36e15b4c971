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

HttpRequest fileRequest(const std::string& url, const std::string& apiBaseUrl,
                        const std::optional<std::string>& token, DownloadRateLimit* rateLimit,
                        const CancelToken* cancel) {
    HttpRequest request;
    request.url = url;
    request.maxRedirects = 5;
    request.rateLimit = rateLimit;
    request.cancel = cancel;
    addBearerToken(request, apiBaseUrl, token);
    return request;
}
