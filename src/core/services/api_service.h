#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "models/catalog.h"
#include "models/state_model.h"

// The result of a successful API-key login.
struct ApikeyLoginResponse {
    std::string jwt;  // "" when the answer has none
    std::string role = "Guest";
    std::optional<std::string> expiresAt;  // as the server sent it; never interpreted

    static ApikeyLoginResponse fromJson(const Json& object);
    // The authentication section a successful login stores: an empty token becomes none.
    StateAuth toStateAuth() const;
    bool operator==(const ApikeyLoginResponse&) const = default;
};

// A body text for an error message: its first `limit` UTF-16 code units (as the user counts
// characters) followed by "...", or the whole text when it is no longer. A surrogate pair that
// the cut would split is left out whole.
std::string firstCharacters(const std::string& text, std::ptrdiff_t limit);

// The server base URL of a state: its trimmed apiBaseUrl, or kDefaultApiBaseUrl when that is
// empty or no state has been loaded yet. Every server request of the launcher starts here.
std::string apiBaseUrlFromState(const AppState* state);

// The launcher's client for its server's catalog and login requests. Holds only the resolved
// base URL and the platform; make one per operation. Blocking: call it off the UI thread.
// Neither the token nor the API key ever appears in an error text.
class ApiService {
public:
    ApiService(const std::string& baseUrl, std::string platform);

    const std::string& baseUrl() const { return _baseUrl; }
    const std::string& platform() const { return _platform; }

    // The catalog for the platform, with "Authorization: Bearer <token>" when token is
    // present and not empty. Throws CatalogUnauthorizedException on 401, PlainException
    // "Catalog unavailable. Status: <status>. <body, cut to 200 characters + "...">" on any
    // other status but 200, and JsonTypeError, nlohmann::json::parse_error, DecodingError or
    // HttpError as they arise.
    CatalogResponse fetchCatalog(const std::optional<std::string>& token) const;

    // Exchanges an API key for a token and role. Throws ApiAuthException "Invalid API key" on
    // 401 and "Auth failed: <status> <whole body>" on any other status but 200, and the
    // reader, decoding and transport errors as fetchCatalog does.
    ApikeyLoginResponse postAuthApikey(const std::string& apiKey) const;

private:
    static std::string _effectiveBaseUrl(const std::string& baseUrl);
    std::string _catalogUrl() const;
    std::string _authApikeyUrl() const;

    std::string _baseUrl;
    std::string _platform;
};
