#pragma once

#include <optional>
#include <string>

#include "net/http_client.h"

// The one rule for the user's bearer token: it goes only to the launcher's own server, that is
// to a URL with the API base URL's scheme, host and port. A URL the server points elsewhere (a
// CDN named for its archives, a mirror, the same host over plain http or on another port) gets
// no token, so the token never leaves the origin the user logged in to. A missing or empty token
// adds nothing.
void addBearerToken(HttpRequest& request, const std::string& apiBaseUrl,
                    const std::optional<std::string>& token);

class CancelToken;
class DownloadRateLimit;

// A GET of a file the server publishes (an archive, its manifest): redirects followed (at most
// 5), the token by the rule above, the shared download budget and the cancel token.
HttpRequest fileRequest(const std::string& url, const std::string& apiBaseUrl,
                        const std::optional<std::string>& token, DownloadRateLimit* rateLimit,
                        const CancelToken* cancel);
