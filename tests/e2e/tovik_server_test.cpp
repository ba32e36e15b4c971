// tovik-server, the reference server, run as a program and spoken to by the launcher's own
// client: the road of a login and a download, a data folder it cannot write, and archives that
// went missing or shrank after the server started.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "errors.h"
#include "platform/http_client.h"
#include "platform/sha256.h"
#include "services/api_service.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A port that was free a moment ago; the caller retries when another program took it since.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? ntohs(address.sin_port) : 0;
}

struct Finished {
    bool normalExit = false;
    int exitCode = -1;
    std::string errors;
};

// Runs the server to its end (for a start that must fail).
Finished runToEnd(const QStringList& arguments) {
    QProcess server;
    server.start(QStringLiteral(TOVIK_SERVER), arguments);
    if (!server.waitForFinished(60000)) {
        server.kill();
        server.waitForFinished();
        return {};
    }
    return {server.exitStatus() == QProcess::NormalExit, server.exitCode(),
            server.readAllStandardError().toStdString()};
}

// The server running on a free port until the object goes.
class RunningServer {
public:
    RunningServer(const std::string& dataDir, const QStringList& extra) {
        for (int attempt = 0; attempt < 5 && !_process; ++attempt) {
            const int port = freePort();
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(TOVIK_SERVER),
                           QStringList{"--port", QString::number(port), "--data",
                                       QString::fromStdString(dataDir)} +
                               extra);
            while (process->waitForReadyRead(60000)) {
                if (process->readAllStandardOutput().contains("listening")) {
                    _process = std::move(process);
                    _baseUrl = "http://127.0.0.1:" + std::to_string(port);
                    break;
                }
            }
            if (!_process) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    ~RunningServer() {
        if (!_process) return;
        _process->kill();
        _process->waitForFinished();
    }

    bool started() const { return _process != nullptr; }
    const std::string& baseUrl() const { return _baseUrl; }

private:
    std::unique_ptr<QProcess> _process;
    std::string _baseUrl;
};

HttpResponse get(const std::string& url, const std::optional<std::string>& token = {}) {
    HttpRequest request;
    request.url = url;
    request.totalTimeout = 60s;
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    return HttpClient::send(request);
}

const CatalogApp* findApp(const CatalogResponse& catalog, const std::string& id) {
    const auto it = std::find_if(catalog.apps.begin(), catalog.apps.end(),
                                 [&](const CatalogApp& app) { return app.id == id; });
    return it == catalog.apps.end() ? nullptr : &*it;
}

TEST(TovikServer, GuestsLogInAndDownloadWhatTheirRoleMayInstall) {
    TempDir data;
    RunningServer server(data.path(), {"--api-key", "demo-key=Developer"});
    ASSERT_TRUE(server.started());
    const ApiService api(server.baseUrl(), "linux-x64");

    const CatalogResponse guest = api.fetchCatalog(std::nullopt);
    ASSERT_NE(findApp(guest, "hello-shell"), nullptr);
    EXPECT_EQ(findApp(guest, "studio"), nullptr);

    try {
        api.postAuthApikey("wrong-key");
        FAIL() << "a wrong key was accepted";
    } catch (const ApiAuthException& error) {
        EXPECT_STREQ(error.what(), "Invalid API key");
    }
    EXPECT_THROW(api.fetchCatalog(std::string("not-a-token")), CatalogUnauthorizedException);

    const ApikeyLoginResponse login = api.postAuthApikey("demo-key");
    EXPECT_EQ(login.role, "Developer");
    ASSERT_FALSE(login.jwt.empty());
    const CatalogResponse developer = api.fetchCatalog(login.jwt);
    const CatalogApp* studio = findApp(developer, "studio");
    ASSERT_NE(studio, nullptr);

    EXPECT_EQ(get(studio->asset.downloadUrl).status, 401);
    const HttpResponse archive = get(studio->asset.downloadUrl, login.jwt);
    ASSERT_EQ(archive.status, 200);
    Sha256 digest;
    digest.update(archive.body.data(), archive.body.size());
    EXPECT_EQ(digest.hexDigest(), studio->asset.sha256.value_or(""));
}

TEST(TovikServer, ADataFolderItCannotWriteEndsTheStartWithAMessage) {
    struct Case {
        const char* what;
        void (*prepare)(const TempDir& data);
    };
    const Case cases[] = {
        {"a file where the folder should be", [](const TempDir& data) { data.write("data", ""); }},
        {"a folder where an archive should be",
         [](const TempDir& data) { data.write("data/archives/hello-shell-1.2.0.zip/x", ""); }},
    };
    for (const Case& c : cases) {
        TempDir data;
        c.prepare(data);
        // Under the sanitizers a leak on the way out would change the exit code.
        const Finished end = runToEnd({"--port", QString::number(freePort()), "--data",
                                       QString::fromStdString(data.file("data"))});
        EXPECT_TRUE(end.normalExit) << c.what;
        EXPECT_EQ(end.exitCode, 1) << c.what << "\n" << end.errors;
        EXPECT_NE(end.errors.find("tovik-server: cannot write the sample archives"),
                  std::string::npos)
            << c.what << "\n"
            << end.errors;
    }
}

TEST(TovikServer, AnArchiveGoneOrShortenedAfterTheStartEndsTheDownload) {
    TempDir data;
    RunningServer server(data.path(), {});
    ASSERT_TRUE(server.started());
    const std::string archives = data.file("archives");

    ASSERT_TRUE(QFile::remove(QString::fromStdString(archives + "/hello-shell-1.2.0.zip")));
    EXPECT_EQ(get(server.baseUrl() + "/downloads/hello-shell-1.2.0.zip").status, 500);

    // The announced length can no longer be sent: the connection must close rather than wait
    // (the server used to offer nothing, forever, at full speed).
    QFile shortened(QString::fromStdString(archives + "/py-notes-0.9.1.tar.gz"));
    ASSERT_TRUE(shortened.resize(10));
    try {
        const HttpResponse response = get(server.baseUrl() + "/downloads/py-notes-0.9.1.tar.gz");
        FAIL() << "a short body was taken as whole: " << response.body.size() << " bytes";
    } catch (const HttpError& error) {
        EXPECT_EQ(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
}

}  // namespace
