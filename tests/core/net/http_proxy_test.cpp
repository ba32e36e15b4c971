#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/sha256.h"
#include "net/http_client.h"
#include "os/credential_store.h"
#include "services/api_service.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/file_bytes.h"
#include "support/proxy_environment.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/test_tls.h"
#include "support/tunnel_proxy.h"

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A loopback server that keeps the head of every request it gets. Plain requests are answered
// with `body`; a CONNECT is refused, so that no tunnel (and no TLS) follows.
class RecordingServer {
public:
    explicit RecordingServer(std::string body)
        : _body(std::move(body)), _server([this](RawServer&, int socket) { answer(socket); }) {}

    std::string address() const { return "http://127.0.0.1:" + std::to_string(_server.port()); }
    std::string url(const std::string& path) const { return _server.url(path); }
    std::vector<std::string> heads() const {
        std::lock_guard lock(_mutex);
        return _heads;
    }

private:
    void answer(int socket) {
        const std::optional<std::string> head = RawServer::readHeadText(socket);
        if (!head) return;
        {
            std::lock_guard lock(_mutex);
            _heads.push_back(*head + "\r\n");  // every header line ends with its line break
        }
        if (head->rfind("CONNECT ", 0) == 0) {
            RawServer::send(
                socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        RawServer::send(socket,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(_body.size()) +
                            "\r\nConnection: close\r\n\r\n" + _body);
    }

    std::string _body;
    mutable std::mutex _mutex;
    std::vector<std::string> _heads;
    RawServer _server;  // last: its sessions use the members above
};

constexpr const char* kProxy = "<proxy>";
constexpr const char* kOriginHost = "<origin host>";

// libcurl's environment variables for a plain-http request to a loopback server. `kProxy` in a
// value stands for the loopback proxy's address, `kOriginHost` for the origin's host.
struct EnvironmentCase {
    const char* name;
    ScopedProxyEnvironment::Variables variables;
    bool throughProxy;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentProxyRequestTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentProxyRequestTest, TakesTheRouteTheVariablesName) {
    RecordingServer proxy("from proxy");
    RecordingServer origin("from origin");
    ScopedProxyEnvironment::Variables variables;
    for (auto [name, value] : GetParam().variables) {
        if (value == kProxy) value = proxy.address();
        if (value == kOriginHost) value = "127.0.0.1";
        variables.emplace_back(name, value);
    }

    HttpRequest request;
    request.url = origin.url("/downloads/app.zip");
    request.headers = {{"Authorization", "Bearer plain-token"}};
    HttpResponse response;
    {
        const ScopedProxyEnvironment environment(variables);
        response = HttpClient::send(request);
    }

    const bool throughProxy = GetParam().throughProxy;
    EXPECT_EQ(response.body, throughProxy ? "from proxy" : "from origin");
    const std::vector<std::string> proxied = proxy.heads();
    const std::vector<std::string> direct = origin.heads();
    ASSERT_EQ(proxied.size(), throughProxy ? 1u : 0u);
    ASSERT_EQ(direct.size(), throughProxy ? 0u : 1u);
    if (throughProxy) {
        // A plain-http proxy gets the whole request, in absolute form, token and all.
        EXPECT_EQ(proxied[0].rfind("GET " + request.url + " HTTP/1.1\r\n", 0), 0u) << proxied[0];
        EXPECT_NE(proxied[0].find("Authorization: Bearer plain-token\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(direct[0].rfind("GET /downloads/app.zip HTTP/1.1\r\n", 0), 0u) << direct[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentProxyRequestTest,
    ::testing::Values(
        EnvironmentCase{"NoVariables", {}, false},
        EnvironmentCase{"LowerHttpProxy", {{"http_proxy", kProxy}}, true},
        EnvironmentCase{"LowerAllProxy", {{"all_proxy", kProxy}}, true},
        EnvironmentCase{"UpperAllProxy", {{"ALL_PROXY", kProxy}}, true},
        EnvironmentCase{"UpperHttpProxy", {{"HTTP_PROXY", kProxy}}, kUpperHttpProxyIsRead},
        EnvironmentCase{"HttpsProxyIsNotForHttp", {{"https_proxy", kProxy}}, false},
        EnvironmentCase{
            "NoProxyNamesTheHost", {{"http_proxy", kProxy}, {"no_proxy", kOriginHost}}, false},
        EnvironmentCase{
            "UpperNoProxyNamesTheHost", {{"http_proxy", kProxy}, {"NO_PROXY", kOriginHost}}, false},
        EnvironmentCase{"NoProxyNamesAnotherHost",
                        {{"http_proxy", kProxy}, {"no_proxy", "tovik.example.com"}},
                        true}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) {
        return std::string(info.param.name);
    });

// Through an HTTPS proxy the token travels inside the tunnel only: the CONNECT request that
// opens it names the host and carries none of the request's headers.
TEST(ProxyTunnelTest, ConnectRequestCarriesNoTokenAndNoAuthorization) {
    RecordingServer proxy("");
    const std::string token = "eyJ.secret-token.sig";
    bool failed = false;
    {
        const ScopedProxyEnvironment environment(
            ScopedProxyEnvironment::Variables{{"https_proxy", proxy.address()}});
        const ApiService api("https://tovik.example.com", "linux-x64");
        try {
            api.fetchCatalog(token);
        } catch (const std::exception& error) {
            failed = true;
            // The refused tunnel is reported without the token either.
            EXPECT_EQ(std::string(error.what()).find(token), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(failed) << "the refused tunnel still gave a catalog";

    const std::vector<std::string> heads = proxy.heads();
    ASSERT_FALSE(heads.empty());
    for (const std::string& connect : heads) {
        EXPECT_EQ(connect.rfind("CONNECT tovik.example.com:443 HTTP/1.1\r\n", 0), 0u) << connect;
        EXPECT_EQ(lowerCase(connect).find("authorization"), std::string::npos) << connect;
        EXPECT_EQ(connect.find(token), std::string::npos) << connect;
    }
}

// --- HTTPS through a tunnelling proxy -----------------------------------------------------

// An HTTPS origin on loopback with a certificate from a test authority, reached through a proxy
// that opens a CONNECT tunnel and answers it with headers of its own, as company proxies do.
// Schannel, checking a certificate against the test's own CA, matches its DNS names only, not
// its IP address: on Windows the origin is reached by the name localhost.
#ifdef _WIN32
const std::string kTlsOriginHost = "localhost";
#else
const std::string kTlsOriginHost = "127.0.0.1";
#endif

std::string byTlsOriginHost(std::string url) {
    const std::string loopback = "127.0.0.1";
    const std::size_t at = url.find(loopback);
    if (at != std::string::npos) url.replace(at, loopback.size(), kTlsOriginHost);
    return url;
}

class HttpsThroughProxyTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    ScopedTestCaBundle trust{certificates};
    TestServer origin{certificates.serverTls()};
    TunnelProxy proxy;
    ScopedProxyEnvironment environment{{{"https_proxy", proxy.address()}}};

    // Every request went through a tunnel to the origin.
    void expectTunnelled() const {
        const std::vector<std::string> heads = proxy.heads();
        ASSERT_FALSE(heads.empty());
        for (const std::string& head : heads) {
            EXPECT_EQ(
                head.rfind("CONNECT " + kTlsOriginHost + ":" + std::to_string(origin.port()) + " ",
                           0),
                0u)
                << head;
        }
        EXPECT_EQ(origin.requests().size(), heads.size());
    }
};

TEST_F(HttpsThroughProxyTest, AnswerIsTheServersStatusHeadersAndBody) {
    TestResponse answer = TestResponse::json(R"({"ok": true})");
    answer.headers.emplace_back("X-Origin", "tls origin");
    origin.on("GET", "/api/v1/ping", answer);

    HttpRequest request;
    request.url = byTlsOriginHost(origin.url("/api/v1/ping"));
    const HttpResponse response = HttpClient::send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("X-Origin"), "tls origin");
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    // The proxy's answer to CONNECT is not part of the response.
    EXPECT_EQ(response.header("Proxy-Agent"), std::nullopt);
    EXPECT_EQ(response.header("X-Proxy-Note"), std::nullopt);
    EXPECT_EQ(response.body, R"({"ok": true})");
    expectTunnelled();
}

TEST_F(HttpsThroughProxyTest, CatalogTextIsDecodedByTheServersContentType) {
    origin.on("GET", "/api/v1/catalog",
              TestResponse::json(R"({"apps": [{"id": "greet", "name": "Grüße 漢字"}]})"));

    const CatalogResponse catalog = ApiService(byTlsOriginHost(origin.baseUrl()), "linux-x64")
                                        .fetchCatalog(std::string("tls-token"));

    ASSERT_EQ(catalog.apps.size(), 1u);
    // UTF-8 as application/json says, not ISO-8859-1 ("GrÃ¼ÃŸe ...").
    EXPECT_EQ(catalog.apps[0].name,
              "Gr\xc3\xbc\xc3\x9f"
              "e \xe6\xbc\xa2\xe5\xad\x97");
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer tls-token");
    expectTunnelled();
}

TEST_F(HttpsThroughProxyTest, ADownloadArrivesWhole) {
    const ScopedAppDataDir appData;
    StateService states(std::make_shared<MemoryCredentialStore>());
    AppState state = states.load();
    state.settings.apiBaseUrl = byTlsOriginHost(origin.baseUrl());
    states.save(state);
    const std::string body = noise(3 * 1024 * 1024 + 7);
    origin.on("GET", "/files/app.zip", TestResponse::text(200, body, "application/zip"));
    TempDir downloads;

    const std::string digest = InstallService(states, std::string("tls-token"))
                                   .downloadToFile(byTlsOriginHost(origin.url("/files/app.zip")),
                                                   downloads.file("app.zip"));

    EXPECT_EQ(readBytes(downloads.file("app.zip")), body);
    Sha256 expected;
    expected.update(body.data(), body.size());
    EXPECT_EQ(digest, expected.hexDigest());
    expectTunnelled();
}

}  // namespace
