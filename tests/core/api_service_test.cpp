/*
 * Exercises the API service against a local test server: how the base URL is resolved, what the
 * catalog and login requests look like on the wire, and which error each kind of bad answer turns
 * into. A test registers an answer for a method and path, makes the call, then looks at the result
 * or at the requests the server recorded. Registering a route again replaces the earlier answer,
 * which lets one server serve a whole loop. Status is judged before the document is parsed, and a
 * 401 before the body is decoded.
 */
#include "services/api_service.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>

#include "errors.h"
#include "net/api_defaults.h"
#include "net/http_client.h"
#include "support/test_server.h"

namespace {

const char* const kCatalogPath = "/api/v1/catalog";
const char* const kLoginPath = "/api/v1/auth/apikey";

AppState stateWithBaseUrl(const std::string& apiBaseUrl) {
    AppState state;
    state.settings.apiBaseUrl = apiBaseUrl;
    return state;
}

// The text of the error that `run` throws, which must be of type Error.
template <typename Error>
std::string errorText(const std::function<void()>& run) {
    // The handler for the expected type comes first; another exception is recorded as a failure
    // and yields an empty text, so the test goes on instead of aborting.
    try {
        run();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

std::string times(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

TEST(ApiBaseUrlTest, ResolvesFromTheStateTrimmedOrTheDefault) {
    // No state at all counts like an empty setting.
    EXPECT_EQ(apiBaseUrlFromState(nullptr), kDefaultApiBaseUrl);
    struct Case {
        std::string setting;
        std::string expected;
    };
    // Only blanks at the ends are removed: the trailing slash stays, and a text that is no URL
    // passes unchanged, as nothing is checked at this point.
    for (const Case& c : {Case{"", kDefaultApiBaseUrl}, Case{"  \t\n ", kDefaultApiBaseUrl},
                          Case{" http://127.0.0.1:8080 ", "http://127.0.0.1:8080"},
                          Case{"https://example.test/base/", "https://example.test/base/"},
                          Case{"not even a url", "not even a url"}}) {
        SCOPED_TRACE(c.setting);
        const AppState state = stateWithBaseUrl(c.setting);
        EXPECT_EQ(apiBaseUrlFromState(&state), c.expected);
        // The constructor applies the same rule by itself, so a service made from a raw setting
        // ends up with the same address.
        EXPECT_EQ(ApiService(c.setting, "windows-x64").baseUrl(), c.expected);
    }
}

TEST(ApiServiceTest, RequestsUseTheBaseUrlAsGivenAndThePlatformUnescaped) {
    TestServer server;
    server.on("GET", kCatalogPath, TestResponse::json(R"({"apps":[{"id":"a"}]})"));
    // kCatalogPath begins with a slash already, so this route is "//api/v1/catalog", the one that
    // the second request below has to reach.
    server.on("GET", std::string("/") + kCatalogPath, TestResponse::json(R"({"apps":[]})"));

    // Blanks around the base URL are dropped when the service is made.
    const CatalogResponse catalog =
        ApiService("  " + server.baseUrl() + " ", "windows-x64").fetchCatalog(std::nullopt);
    ASSERT_EQ(catalog.apps.size(), 1u);
    EXPECT_EQ(catalog.apps[0].id, "a");
    EXPECT_EQ(server.requests().at(0).target, "/api/v1/catalog?platform=windows-x64");

    // A trailing slash is kept, so the path starts with "//".
    ApiService(server.baseUrl() + "/", kPlatformId).fetchCatalog(std::nullopt);
    EXPECT_EQ(server.requests().at(1).target,
              std::string("//api/v1/catalog?platform=") + kPlatformId);
}

TEST(ApiServiceTest, AuthorizationIsSentOnlyForANonEmptyToken) {
    TestServer server;
    server.on("GET", kCatalogPath, TestResponse::json("{}"));
    const ApiService api(server.baseUrl(), "windows-x64");
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> header;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt}, Case{"", std::nullopt},
                          Case{"abc.def.ghi", "Bearer abc.def.ghi"}}) {
        // Clearing first leaves exactly the request of this round at index 0.
        server.clearRequests();
        api.fetchCatalog(c.token);
        ASSERT_EQ(server.requests().size(), 1u);
        // The header is compared as an optional: an empty token must leave it out, not send a bare
        // "Bearer ".
        EXPECT_EQ(server.requests()[0].header("Authorization"), c.header);
    }
}

TEST(ApiServiceTest, CatalogUnauthorizedWithoutReadingTheBody) {
    TestServer server;
    // Bytes that are not UTF-8: a body that were decoded would fail differently.
    server.on("GET", kCatalogPath, TestResponse::json("\xFF\xFE", 401));
    EXPECT_THROW(ApiService(server.baseUrl(), "windows-x64").fetchCatalog("old-token"),
                 CatalogUnauthorizedException);
}

// One answer of the catalog route with a status other than 200, and the message it must lead to,
// without the "Exception: " that what() puts in front.
struct CatalogFailureCase {
    int status;
    std::string body;
    std::string contentType;
    std::string expectedText;
};

class CatalogFailureTest : public testing::TestWithParam<CatalogFailureCase> {};

TEST_P(CatalogFailureTest, OtherStatusesFailWithTheStartOfTheBody) {
    const CatalogFailureCase& c = GetParam();
    TestServer server;
    server.on("GET", kCatalogPath, TestResponse::text(c.status, c.body, c.contentType));
    const ApiService api(server.baseUrl(), "windows-x64");
    try {
        api.fetchCatalog(std::nullopt);
        FAIL() << "no error";
    } catch (const PlainException& error) {
        EXPECT_EQ(error.message(), c.expectedText);
        EXPECT_EQ(std::string(error.what()), "Exception: " + c.expectedText);
    }
}

const std::string kPrefix = "Catalog unavailable. Status: ";
// 200 characters, the longest body that is quoted in full.
const std::string k200 = times("0123456789", 20);

// A 2xx status other than 200 is no success either: 201 and 204 fail like 304 and 500. A body of
// 200 characters is quoted whole; with one more, the first 200 are followed by "...". "é" is one
// UTF-16 unit, so 201 of them are cut at 200; "😀" takes two, so 100 fill the limit exactly and 101
// lose the last.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CatalogFailureTest,
    testing::Values(CatalogFailureCase{204, "", "text/plain", kPrefix + "204. "},
                    CatalogFailureCase{304, "", "text/plain", kPrefix + "304. "},
                    CatalogFailureCase{201, "{}", "application/json", kPrefix + "201. {}"},
                    CatalogFailureCase{500, "boom", "text/plain", kPrefix + "500. boom"},
                    CatalogFailureCase{403, "Denied", "application/json", kPrefix + "403. Denied"},
                    CatalogFailureCase{503, k200, "text/plain", kPrefix + "503. " + k200},
                    CatalogFailureCase{503, k200 + "X", "text/plain",
                                       kPrefix + "503. " + k200 + "..."},
                    // Characters are UTF-16 code units, not bytes.
                    CatalogFailureCase{500, times("é", 201), "text/plain; charset=utf-8",
                                       kPrefix + "500. " + times("é", 200) + "..."},
                    CatalogFailureCase{500, times("😀", 100), "application/json",
                                       kPrefix + "500. " + times("😀", 100)},
                    CatalogFailureCase{500, times("😀", 101), "application/json",
                                       kPrefix + "500. " + times("😀", 100) + "..."},
                    // ISO-8859-1 for text without a charset.
                    CatalogFailureCase{502, "caf\xE9", "text/plain", kPrefix + "502. café"}));

TEST(ApiServiceTest, CatalogTextFollowsTheCharset) {
    TestServer server;
    const std::string document = R"({"apps":[{"id":"x","name":"Grüße 日本"}]})";
    const ApiService api(server.baseUrl(), "windows-x64");

    server.on("GET", kCatalogPath, TestResponse::json(document));
    EXPECT_EQ(api.fetchCatalog(std::nullopt).apps.at(0).name, "Grüße 日本");

    // The same bytes as text/plain are ISO-8859-1: every byte becomes one character.
    server.on("GET", kCatalogPath, TestResponse::text(200, document, "text/plain"));
    const std::string latin1 = api.fetchCatalog(std::nullopt).apps.at(0).name;
    // fromLatin1 reads this literal byte by byte, just as the service must: 8 characters in 14
    // UTF-8 bytes become 14 characters.
    EXPECT_EQ(QString::fromStdString(latin1), QString::fromLatin1("Grüße 日本"));

    // 0xC3 opens a two-byte sequence that 0x28 cannot continue. The error status fails the same
    // way, since its message needs the decoded body.
    for (int status : {200, 500}) {
        server.on("GET", kCatalogPath,
                  TestResponse::json(R"({"apps":[{"name":"bad )"
                                     "\xC3\x28"
                                     R"("}]})",
                                     status));
        EXPECT_THROW(api.fetchCatalog(std::nullopt), DecodingError) << status;
    }
}

TEST(ApiServiceTest, CatalogDocumentErrorsPassThrough) {
    TestServer server;
    const ApiService api(server.baseUrl(), "windows-x64");
    // Valid JSON of the wrong shape; the last one is wrong only at a nested field.
    for (const char* body : {"[]", R"("text")", "1", R"({"apps":[{"name":5}]})"}) {
        server.on("GET", kCatalogPath, TestResponse::json(body));
        EXPECT_THROW(api.fetchCatalog(std::nullopt), JsonTypeError) << body;
    }
    // Text that is no JSON, including the empty body and single quotes.
    for (const char* body : {"", "{", "{'apps':[]}"}) {
        server.on("GET", kCatalogPath, TestResponse::json(body));
        EXPECT_THROW(api.fetchCatalog(std::nullopt), Json::parse_error) << body;
    }
    // A hostile answer nested 100,000 deep, under a key the launcher ignores, is refused rather
    // than crashing the launcher when the document is copied.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.on("GET", kCatalogPath, TestResponse::json(R"({"apps":[{"tags":)" + deep + "}]}"));
    EXPECT_THROW(api.fetchCatalog(std::nullopt), JsonDepthError);
    // Ordinary nesting still reads.
    const std::string nested = std::string(200, '[') + std::string(200, ']');
    // The limit lies somewhere between this depth of about 200 and 100,000; the test does not pin
    // it down.
    server.on("GET", kCatalogPath, TestResponse::json(R"({"apps":[{"tags":)" + nested + "}]}"));
    EXPECT_EQ(api.fetchCatalog(std::nullopt).apps.size(), 1u);
}

TEST(ApiServiceTest, TransportFailuresNeverShowTheTokenOrKey) {
    std::string refused;
    {
        // The server lives only in this block; its address is kept to get a port where nothing
        // answers any more.
        TestServer gone;
        refused = gone.baseUrl();
    }
    // Besides the dead port: an IPv6 address without its closing bracket, and a port above 65535.
    for (const std::string& base :
         {refused, std::string("http://[::1:80"), std::string("http://127.0.0.1:99999")}) {
        SCOPED_TRACE(base);
        const ApiService api(base, "windows-x64");
        const std::string catalogError =
            errorText<HttpError>([&] { api.fetchCatalog("secret-token"); });
        EXPECT_EQ(catalogError.find("secret-token"), std::string::npos) << catalogError;
        const std::string loginError = errorText<HttpError>([&] { api.postAuthApikey("key-123"); });
        EXPECT_EQ(loginError.find("key-123"), std::string::npos) << loginError;
    }
}

TEST(ApiServiceTest, LoginSendsTheKeyAsCompactJson) {
    TestServer server;
    server.on("POST", kLoginPath,
              TestResponse::json(R"({"jwt":"t0k","role":"Developer","expiresAt":"2030-01-01"})"));
    // The quotes, the backslash and the "é" check the escaping: the first two are escaped in the
    // body, while "é" travels as plain UTF-8.
    const std::string key = "k \"quoted\" \\ é";
    const ApikeyLoginResponse login =
        ApiService(server.baseUrl(), "windows-x64").postAuthApikey(key);

    EXPECT_EQ(login, (ApikeyLoginResponse{"t0k", "Developer", "2030-01-01"}));
    const TestRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.target, kLoginPath);
    EXPECT_EQ(sent.body, R"({"apiKey":"k \"quoted\" \\ é"})");
    EXPECT_EQ(Json::parse(sent.body)["apiKey"], key);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // The key goes in the body alone; a login carries no bearer token.
    EXPECT_EQ(sent.header("Authorization"), std::nullopt);

    const StateAuth auth = login.toStateAuth();
    EXPECT_EQ(auth.jwt, "t0k");
    EXPECT_EQ(auth.role, "Developer");
    EXPECT_EQ(auth.expiresAt, "2030-01-01");
}

TEST(ApiServiceTest, LoginAnswerDefaults) {
    TestServer server;
    const ApiService api(server.baseUrl(), "windows-x64");
    // A missing field, a null field and an empty token come to the same result: no token, the role
    // "Guest" and no expiry. The unknown key "x" is ignored.
    for (const char* body :
         {"{}", R"({"jwt":null,"role":null,"expiresAt":null,"x":[1]})", R"({"jwt":""})"}) {
        SCOPED_TRACE(body);
        server.on("POST", kLoginPath, TestResponse::json(body));
        const ApikeyLoginResponse login = api.postAuthApikey("k");
        EXPECT_EQ(login, (ApikeyLoginResponse{"", "Guest", std::nullopt}));
        EXPECT_EQ(login.toStateAuth(), StateAuth::guest());
        EXPECT_FALSE(login.toStateAuth().hasToken());
    }
}

TEST(ApiServiceTest, LoginFailures) {
    TestServer server;
    const ApiService api(server.baseUrl(), "windows-x64");
    const std::string longBody = times("x", 300);
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // Unlike the catalog's message, this one quotes the body uncut, here 300 characters.
    for (const Case& c :
         {Case{401, "whatever", "Invalid API key"}, Case{500, "oops", "Auth failed: 500 oops"},
          Case{403, "", "Auth failed: 403 "}, Case{302, "", "Auth failed: 302 "},
          Case{502, longBody, "Auth failed: 502 " + longBody}}) {
        SCOPED_TRACE(c.status);
        TestResponse answer = TestResponse::text(c.status, c.body);
        // The target makes the redirect one that could be followed; the expected text shows that
        // it is not.
        if (c.status == 302) answer.headers.emplace_back("Location", kLoginPath);
        server.on("POST", kLoginPath, answer);
        EXPECT_EQ(errorText<ApiAuthException>([&] { api.postAuthApikey("secret-key"); }),
                  c.expected);
    }
}

TEST(ApiServiceTest, LoginDocumentErrorsPassThrough) {
    TestServer server;
    const ApiService api(server.baseUrl(), "windows-x64");
    // Null stands for a missing field, but another type is an error, not a default.
    for (const char* body : {"[]", R"({"jwt":5})", R"({"role":[]})", R"({"expiresAt":1})"}) {
        server.on("POST", kLoginPath, TestResponse::json(body));
        EXPECT_THROW(api.postAuthApikey("k"), JsonTypeError) << body;
    }
    server.on("POST", kLoginPath, TestResponse::json("not json"));
    EXPECT_THROW(api.postAuthApikey("k"), Json::parse_error);
    // 0xFF occurs nowhere in UTF-8, so the failure comes from decoding, before the JSON parser.
    server.on("POST", kLoginPath, TestResponse::json("{\"role\":\"\xFF\"}"));
    EXPECT_THROW(api.postAuthApikey("k"), DecodingError);
    // At 500 the body is needed for the message, so the decoding error replaces the
    // ApiAuthException.
    server.on("POST", kLoginPath, TestResponse::json("\xFF", 500));
    EXPECT_THROW(api.postAuthApikey("k"), DecodingError);
    // A refused key is reported without reading the body.
    server.on("POST", kLoginPath, TestResponse::json("\xFF", 401));
    EXPECT_EQ(errorText<ApiAuthException>([&] { api.postAuthApikey("k"); }), "Invalid API key");
}
