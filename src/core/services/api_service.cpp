/*
 * Resolves the server address, sends the catalog and login requests, and turns the answers into
 * typed results or exceptions. Both requests take the same path: a URL built on the base fixed at
 * construction, a cap on the body size, the send, a test for 401, then a 200 answer parsed as a
 * JSON object. Other statuses end in an error text that quotes the body.
 */
#include "services/api_service.h"

#include <QString>

#include "errors.h"
#include "models/json_read.h"
#include "net/api_defaults.h"
#include "net/http_client.h"
#include "services/bearer_token.h"

namespace {

// Trimmed text, or the built-in server when nothing is left.
std::string resolveBaseUrl(const std::string& text) {
    const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
    return trimmed.empty() ? std::string(kDefaultApiBaseUrl) : trimmed;
}

std::string bodyText(const HttpResponse& response) {
    return decodeBodyText(response.body, response.header("Content-Type"));
}

// Valid JSON that is not an object, such as [], is refused here, so the fromJson readers can look
// up keys.
Json parseObject(const HttpResponse& response, const std::string& what) {
    Json document = json_read::parse(bodyText(response));
    json_read::requireObject(document, what);
    return document;
}

}  // namespace

// Response bodies cut for a message are counted in UTF-16 code units, as the user sees them.
std::string firstCharacters(const std::string& text, std::ptrdiff_t limit) {
    const QString decoded = QString::fromStdString(text);
    if (decoded.size() <= limit) return text;
    // Never half a character: a pair of UTF-16 units that the cut would split is left out.
    qsizetype cut = limit;
    // With limit 3, "ab" and an emoji make 4 units; unit 2 is a high surrogate, so cut drops to 2
    // and the result is "ab...". The cut > 0 test keeps a limit of 0 from reading index -1.
    if (cut > 0 && decoded.at(cut - 1).isHighSurrogate()) --cut;
    return decoded.left(cut).toStdString() + "...";
}

ApikeyLoginResponse ApikeyLoginResponse::fromJson(const Json& object) {
    ApikeyLoginResponse login;
    login.jwt = json_read::string(object, "jwt", "");
    login.role = json_read::string(object, "role", "Guest");
    login.expiresAt = json_read::optString(object, "expiresAt");
    return login;
}

// The "" that fromJson leaves for a missing jwt becomes nullopt, so the stored state has a single
// form for "no token".
StateAuth ApikeyLoginResponse::toStateAuth() const {
    StateAuth auth;
    auth.jwt = jwt.empty() ? std::nullopt : std::optional<std::string>(jwt);
    auth.role = role;
    auth.expiresAt = expiresAt;
    return auth;
}

// A null state takes the same route as a blank setting: both reach resolveBaseUrl as empty text.
std::string apiBaseUrlFromState(const AppState* state) {
    return resolveBaseUrl(state ? state->settings.apiBaseUrl : std::string());
}

ApiService::ApiService(const std::string& baseUrl, std::string platform)
    : _baseUrl(_effectiveBaseUrl(baseUrl)), _platform(std::move(platform)) {}

std::string ApiService::_effectiveBaseUrl(const std::string& baseUrl) {
    return resolveBaseUrl(baseUrl);
}

// The base URL is used exactly as resolved: a trailing "/" gives "//api".
std::string ApiService::_catalogUrl() const {
    return _baseUrl + "/api/v1/catalog?platform=" + _platform;
}

std::string ApiService::_authApikeyUrl() const { return _baseUrl + "/api/v1/auth/apikey"; }

CatalogResponse ApiService::fetchCatalog(const std::optional<std::string>& token) const {
    HttpRequest request;
    request.url = _catalogUrl();
    request.maxRedirects = 5;
    // Must follow the URL assignment, because the token is added only after request.url is
    // compared with the base URL.
    addBearerToken(request, _baseUrl, token);

    request.maxBodyBytes = http_limits::kCatalogAnswer;
    HttpResponse response;
    try {
        response = HttpClient::send(request);
    } catch (const HttpBodyTooLarge& tooLarge) {
        throw PlainException("Catalog answer too large: more than " +
                             HttpBodyTooLarge::sizeText(tooLarge.limit()));
    }
    // Tested apart from the other statuses so that callers can tell a refused token from an
    // unavailable catalog.
    if (response.status == 401) throw CatalogUnauthorizedException();
    if (response.status == 200) return CatalogResponse::fromJson(parseObject(response, "catalog"));
    throw PlainException("Catalog unavailable. Status: " + std::to_string(response.status) + ". " +
                         firstCharacters(bodyText(response), 200));
}

ApikeyLoginResponse ApiService::postAuthApikey(const std::string& apiKey) const {
    HttpRequest request;
    request.method = "POST";
    request.url = _authApikeyUrl();
    request.headers.emplace_back("Content-Type", "application/json");
    try {
        // dump() checks strings as it writes them and throws type_error on invalid UTF-8.
        request.body = Json{{"apiKey", apiKey}}.dump();
    } catch (const Json::type_error&) {
        // The library's message would quote bytes of the key.
        throw DecodingError("The API key is not valid UTF-8");
    }

    request.maxBodyBytes = http_limits::kLoginAnswer;
    const HttpResponse response = HttpClient::send(request);
    if (response.status == 401) throw ApiAuthException("Invalid API key");
    if (response.status == 200)
        return ApikeyLoginResponse::fromJson(parseObject(response, "login"));
    // The body is quoted whole here, so only kLoginAnswer bounds the length of this message.
    throw ApiAuthException("Auth failed: " + std::to_string(response.status) + " " +
                           bodyText(response));
}
