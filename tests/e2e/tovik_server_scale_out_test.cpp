// tovik-server behind the standard pieces of a deployment, from Debian, on 127.0.0.1: two
// instances sharing one data folder and signing key behind haproxy (logins, catalogs and
// downloads through the balancer land on both and all succeed; a publish on the shared folder
// reaches both; one instance killed mid-run is taken out by the balancer's health check on
// /healthz and the client's retries succeed), and the README's nginx example terminating TLS
// in front of one instance.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "services/api_service.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/tovik_server_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;
const std::string kHaproxy = "/usr/sbin/haproxy";
const std::string kNginx = "/usr/sbin/nginx";

// haproxy in the foreground with a config made for the test, stopped when the object goes.
class Balancer {
public:
    Balancer(const TempDir& work, const std::vector<int>& backends) : _port(freeLoopbackPort()) {
        std::ostringstream config;
        config << "global\n"
                  "    maxconn 512\n"
                  "defaults\n"
                  "    mode http\n"
                  "    timeout connect 2s\n"
                  "    timeout client 60s\n"
                  "    timeout server 60s\n"
                  // A request whose connection to an instance fails goes to another.
                  "    retries 2\n"
                  "    option redispatch\n"
                  "frontend launchers\n"
                  "    bind 127.0.0.1:"
               << _port
               << "\n"
                  "    default_backend tovik\n"
                  "backend tovik\n"
                  "    balance roundrobin\n"
                  "    option forwardfor\n"
                  "    option httpchk GET /healthz\n"
                  "    http-check expect status 200\n"
                  "    default-server inter 300ms fall 2 rise 2\n";
        for (std::size_t i = 0; i < backends.size(); ++i) {
            config << "    server instance" << i << " 127.0.0.1:" << backends[i] << " check\n";
        }
        writeBytes(work.file("haproxy.cfg"), config.str());
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setStandardOutputFile(QString::fromStdString(work.file("haproxy.log")));
        _log = work.file("haproxy.log");
        _process.start(QString::fromStdString(kHaproxy),
                       {"-db", "-f", QString::fromStdString(work.file("haproxy.cfg"))});
        _process.waitForStarted(30000);
    }
    ~Balancer() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    int port() const { return _port; }
    bool running() const { return _process.state() == QProcess::Running; }
    std::string log() const { return readText(_log); }

private:
    int _port;
    QProcess _process;
    std::string _log;
};

// An answer through the balancer, with the client's retries: up to `attempts` tries, a
// moment apart, until one gets a status below 500.
struct Fetched {
    int status = 0;
    std::string body;
    int attempts = 0;
};

Fetched fetch(int port, const std::string& target, const std::string& token, int attempts = 5) {
    Fetched result;
    for (int i = 0; i < attempts; ++i) {
        ++result.attempts;
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60s);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        const auto answer = client.Get(target.c_str(), headers);
        if (answer && answer->status < 500) {
            result.status = answer->status;
            result.body = answer->body;
            return result;
        }
        std::this_thread::sleep_for(300ms);
    }
    return result;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The catalog's hello-shell entry as an instance or the balancer answers it.
Json helloShell(int port, const std::string& token) {
    const Fetched catalog = fetch(port, "/api/v1/catalog?platform=" + kPlatform, token);
    const Json document = Json::parse(catalog.body, nullptr, false);
    if (!document.is_object()) return nullptr;
    for (const Json& app : document["apps"]) {
        if (app["id"] == "hello-shell") return app;
    }
    return nullptr;
}

TEST(TovikServerScaleOut, TwoInstancesBehindHaproxyShareLoginsPublishesAndSurviveALoss) {
    if (!fs::exists(kHaproxy)) {
        GTEST_SKIP() << "haproxy is missing (scripts/setup installs it): the load-balancer test "
                        "did not run";
    }
    TempDir work;
    const std::string data = work.file("shared");
    const auto keys = initTovikServer(kServer, data, true);
    ASSERT_FALSE(keys.empty());
    // Both serve the one folder with its one signing key, and believe the balancer's
    // X-Forwarded-For.
    std::vector<std::unique_ptr<TovikServerProcess>> instances;
    for (int i = 0; i < 2; ++i) {
        instances.push_back(std::make_unique<TovikServerProcess>(
            kServer, data, std::vector<std::string>{"--trusted-proxy", "127.0.0.1"}));
        ASSERT_TRUE(instances.back()->started()) << instances.back()->errors();
    }
    Balancer balancer(work, {instances[0]->port(), instances[1]->port()});
    ASSERT_TRUE(balancer.running()) << balancer.log();
    // Up once both instances passed their health checks.
    ASSERT_TRUE(eventually(
        [&] {
            return fetch(balancer.port(), "/healthz", "", 1).status == 200 &&
                   countOf(instances[0]->output(), "GET /healthz") > 2 &&
                   countOf(instances[1]->output(), "GET /healthz") > 2;
        },
        30s))
        << balancer.log();

    // A login through the balancer, answered by one instance; its token is good on both.
    httplib::Client client("127.0.0.1", balancer.port());
    const auto login = client.Post("/api/v1/auth/apikey", Json{{"apiKey", keys.at("Admin")}}.dump(),
                                   "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const std::string token = Json::parse(login->body)["jwt"];

    const Json app = helloShell(balancer.port(), token);
    ASSERT_FALSE(app.is_null());
    const std::string url = app["asset"]["downloadUrl"];
    const std::string prefix = "http://127.0.0.1:" + std::to_string(balancer.port());
    ASSERT_TRUE(url.starts_with(prefix + "/downloads/")) << url;
    const std::string download = url.substr(prefix.size());
    constexpr int kRequests = 12;
    // One kind of request after the other: round robin alternates the instances.
    for (int i = 0; i < kRequests; ++i) {
        const Fetched catalog =
            fetch(balancer.port(), "/api/v1/catalog?platform=" + kPlatform, token, 1);
        EXPECT_EQ(catalog.status, 200) << i;
    }
    for (int i = 0; i < kRequests; ++i) {
        const Fetched archive = fetch(balancer.port(), download, token, 1);
        EXPECT_EQ(archive.status, 200) << i;
        EXPECT_EQ(archive.body.size(), app["asset"]["sizeBytes"].get<std::size_t>()) << i;
    }
    // Both instances answered catalogs and downloads, for the real client behind the balancer.
    for (const auto& instance : instances) {
        const std::string log = instance->output();
        EXPECT_GT(countOf(log, "\"GET /api/v1/catalog?platform="), 0) << log;
        EXPECT_GT(countOf(log, "\"GET " + download + " HTTP/1.1\" 200"), 0) << log;
        EXPECT_GT(countOf(log, "\n127.0.0.1 - - ["), 0) << log;
    }

    // A publish on the shared folder reaches both.
    writeBytes(work.file("hello-shell-9.3.0.zip"), std::string(64 * 1024, 'z'));
    const ServerRun publish =
        runTovikServer(kServer, {"publish", data, "--app", "hello-shell", "--version", "9.3.0",
                                 "--platform", kPlatform, work.file("hello-shell-9.3.0.zip")});
    ASSERT_EQ(publish.exitCode, 0) << publish.errors;
    for (const auto& instance : instances) {
        EXPECT_TRUE(eventually(
            [&] {
                const Json seen = helloShell(instance->port(), token);
                return !seen.is_null() && seen["latest"]["version"] == "9.3.0";
            },
            30s))
            << instance->baseUrl();
    }

    // One instance dies mid-run: every request still succeeds, within the client's retries,
    // and once the health check has taken the instance out, at the first try.
    instances[1]->signal(SIGKILL);
    for (int i = 0; i < kRequests; ++i) {
        const Fetched catalog =
            fetch(balancer.port(), "/api/v1/catalog?platform=" + kPlatform, token);
        EXPECT_EQ(catalog.status, 200) << i;
    }
    EXPECT_TRUE(eventually(
        [&] { return balancer.log().find("instance1 is DOWN") != std::string::npos; }, 30s))
        << balancer.log();
    for (int i = 0; i < kRequests; ++i) {
        const Fetched archive = fetch(balancer.port(), download, token, 1);
        EXPECT_EQ(archive.status, 200) << i;
    }
    EXPECT_EQ(instances[1]->waitForEnd().normalExit, false);
}

// The README's nginx example, made to run here: its listen address, certificate and upstream
// servers replaced by the test's, inside a main config of nginx's own.
std::string readmeNginxExample(int listenPort, int upstreamPort, const TestCertificates& tls) {
    std::istringstream readme(readText(std::string(TOVIK_SOURCE_DIR) + "/README.md"));
    std::string block;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        const auto start = line.find_first_not_of(' ');
        const std::string text = start == std::string::npos ? "" : line.substr(start);
        if (!inside && text == "```nginx") {
            inside = true;
        } else if (inside && text == "```") {
            break;
        } else if (inside) {
            block += text + "\n";
        }
    }
    // The first upstream server becomes the test's instance, the others go.
    bool first = true;
    const std::regex upstream(R"(server [0-9.]+:8787;\s*)");
    std::string replaced;
    auto from = block.cbegin();
    for (std::sregex_iterator it(block.begin(), block.end(), upstream), end; it != end; ++it) {
        replaced.append(from, block.cbegin() + it->position());
        if (first) replaced += "server 127.0.0.1:" + std::to_string(upstreamPort) + "; ";
        first = false;
        from = block.cbegin() + it->position() + it->length();
    }
    replaced.append(from, block.cend());
    replaced = std::regex_replace(replaced, std::regex(R"(listen 443 )"),
                                  "listen 127.0.0.1:" + std::to_string(listenPort) + " ");
    replaced = std::regex_replace(replaced, std::regex(R"(ssl_certificate [^;]+;)"),
                                  "ssl_certificate " + tls.serverCertificate() + ";");
    replaced = std::regex_replace(replaced, std::regex(R"(ssl_certificate_key [^;]+;)"),
                                  "ssl_certificate_key " + tls.serverKey() + ";");
    return replaced;
}

TEST(TovikServerBehindNginx, TheReadmesExampleTerminatesTlsAndLinksComeBackThroughIt) {
    if (!fs::exists(kNginx)) {
        GTEST_SKIP() << "nginx is missing (scripts/setup installs it): the README's reverse "
                        "proxy example was not run";
    }
    TempDir work;
    const std::string data = work.file("data");
    const auto keys = initTovikServer(kServer, data, true);
    ASSERT_FALSE(keys.empty());
    TovikServerProcess server(kServer, data, {"--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(server.started()) << server.errors();
    const TestCertificates certificates;
    const int port = freeLoopbackPort();
    const std::string example = readmeNginxExample(port, server.port(), certificates);
    ASSERT_NE(example.find("proxy_pass"), std::string::npos) << example;
    std::ostringstream config;
    // Run as root, nginx's workers would drop to www-data, who cannot read the test's folders.
    if (::geteuid() == 0) config << "user root;\n";
    config << "daemon off;\npid " << work.file("nginx.pid") << ";\nerror_log "
           << work.file("nginx-error.log") << " warn;\nevents {}\nhttp {\naccess_log "
           << work.file("nginx-access.log") << ";\nclient_body_temp_path " << work.file("body")
           << ";\nproxy_temp_path " << work.file("proxy") << ";\n"
           << example << "}\n";
    writeBytes(work.file("nginx.conf"), config.str());
    // Stopped with SIGTERM whatever happens: a master killed outright leaves its workers.
    struct StoppedAtTheEnd {
        QProcess process;
        ~StoppedAtTheEnd() {
            if (process.state() == QProcess::NotRunning) return;
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    } nginx;
    nginx.process.setProcessChannelMode(QProcess::MergedChannels);
    nginx.process.setStandardOutputFile(QString::fromStdString(work.file("nginx-output.txt")));
    nginx.process.start(QString::fromStdString(kNginx),
                        {"-c", QString::fromStdString(work.file("nginx.conf")), "-p",
                         QString::fromStdString(work.file(""))});
    ASSERT_TRUE(nginx.process.waitForStarted(30000));
    const std::string base = "https://localhost:" + std::to_string(port);
    {
        const ScopedTestCaBundle trust(certificates);
        const ApiService api(base, kPlatform);
        std::string token;
        ASSERT_TRUE(eventually(
            [&] {
                try {
                    token = api.postAuthApikey(keys.at("Developer")).jwt;
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            30s))
            << readText(work.file("nginx-error.log")) << readText(work.file("nginx-output.txt"));
        const CatalogResponse catalog = api.fetchCatalog(token);
        ASSERT_FALSE(catalog.apps.empty());
        // Links name the proxy's scheme, host and port, as nginx forwards them.
        const CatalogApp& app = catalog.apps.front();
        EXPECT_TRUE(app.asset.downloadUrl.starts_with(base + "/downloads/"))
            << app.asset.downloadUrl;
        HttpRequest request;
        request.url = app.asset.downloadUrl;
        request.totalTimeout = 60s;
        request.headers.emplace_back("Authorization", "Bearer " + token);
        const HttpResponse archive = HttpClient::send(request);
        EXPECT_EQ(archive.status, 200);
        EXPECT_EQ(static_cast<std::int64_t>(archive.body.size()), app.asset.sizeBytes.value_or(-1));
    }
    nginx.process.terminate();
    nginx.process.waitForFinished(10000);
    // The instance saw the real client, through the proxy it trusts.
    EXPECT_NE(server.output().find("\n127.0.0.1 - - ["), std::string::npos) << server.output();
    EXPECT_EQ(countOf(readText(work.file("nginx-access.log")), "\" 200 "), 3)
        << readText(work.file("nginx-access.log"));
}

}  // namespace
