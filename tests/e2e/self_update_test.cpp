// The whole self-update: a "v1" launcher (the probe, copied into an install folder, built with
// the update key of this build) asks the loopback server for an update, downloads the "v2"
// package and verifies its digest and its signature made with the test key, hands over to the
// package's updater (updater.bat run by the system's cmd on Windows, updater.sh by /bin/sh
// elsewhere) and exits; the script waits for the launcher's lock, copies the new files in, writes
// the version file and starts the launcher again.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/sha256.h"
#include "services/client_update_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/test_update_key.h"
#include "support/test_updaters.h"
#include "support/update_run_folder.h"

namespace {

using namespace std::chrono_literals;

struct ProbeResult {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

ProbeResult runProbe(const std::string& program, const QStringList& args) {
    QProcess probe;
    // Text mode: what the probe prints ends its lines with "\n" on every system.
    probe.start(QString::fromStdString(program), args, QIODevice::ReadOnly | QIODevice::Text);
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    return {probe.exitCode(), probe.readAllStandardOutput().toStdString(),
            probe.readAllStandardError().toStdString()};
}

bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!QFileInfo::exists(QString::fromStdString(path))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
}

QStringList entries(const std::string& folder) {
    QStringList names = QDir(QString::fromStdString(folder))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class SelfUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = whyTheBuiltLauncherCannotBeUpdated(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // The v1 launcher: the probe under the launcher's name, with a legacy version file.
        launcher = install.file(kLauncherFileName);
        ASSERT_TRUE(QFile::copy(SELF_UPDATE_PROBE, QString::fromStdString(launcher)));
        install.write("launcher.version", "1.0.0\n");
        install.write("old.txt", "v1");

        ArchiveBuilder zip(packages.file("launcher-2.0.0.zip"), ArchiveBuilder::Format::Zip);
        zip.file(ClientUpdateService::updaterScriptName(), kInstallingUpdater)
            .file("old.txt", "v2")
            .file("new/feature.txt", "v2 feature");
        zip.close();
        package = packages.file("launcher-2.0.0.zip");

        server.on("GET", "/api/v1/client/update",
                  TestResponse::json(R"({"latestVersion": "2.0.0+7",
                      "downloadUrl": ")" +
                                     server.url("/cdn/launcher.zip") + R"(",
                      "sha256Url": ")" +
                                     server.url("/cdn/launcher.zip.sha256") + R"(",
                      "proxyDownloadUrl": ")" +
                                     server.url("/proxy/launcher.zip") + R"(",
                      "proxySha256Url": ")" +
                                     server.url("/proxy/launcher.zip.sha256") + R"(",
                      "publishedAt": null, "releaseNotes": "Faster"})"));
        // The direct source refuses HEAD, so the run goes through the proxy with the token.
        server.on("GET", "/cdn/launcher.zip", TestResponse::text(405, ""));
        server.on("GET", "/proxy/launcher.zip", TestResponse::file(package));
        serveSignature(testUpdateSigner().signatureFile("2.0.0+7", TOVIK_PLATFORM_ID,
                                                        Sha256::ofFile(package)));
    }

    void serveSignature(const std::string& body, int status = 200) {
        server.on("GET", "/proxy/launcher.zip.sig", TestResponse::text(status, body));
    }

    void serveDigest(const std::string& body) {
        server.on("GET", "/proxy/launcher.zip.sha256", TestResponse::text(200, body));
    }

    // In the folder of the latest run.
    std::string work(const std::string& relative = "") const {
        const std::string folder = latestUpdateRun(downloads.path(), "2.0.0_7");
        return relative.empty() ? folder : folder + "/" + relative;
    }

    ProbeResult update() {
        return runProbe(launcher,
                        {"update", QString::fromStdString(server.baseUrl()),
                         QString::fromStdString(downloads.path()), "jwt-e2e", "launcher_may_exit"});
    }

    // The launcher's base folder (its update lock and flow turn): one of the test's own.
    ScopedAppDataDir appData;
    TestServer server;
    TempDir install;
    TempDir downloads;
    TempDir packages;
    std::string launcher;
    std::string package;
};

TEST_F(SelfUpdateTest, TheLauncherHandsOverExitsAndTheUpdaterInstallsV2) {
    serveDigest(Sha256::ofFile(package) + "  launcher.zip\n");

    // v1 reads its legacy version file and moves it to the data folder.
    EXPECT_EQ(runProbe(launcher, {"version"}).output, "1.0.0\n");
    EXPECT_EQ(readFile(install.file("data/launcher.version")), "1.0.0");
    EXPECT_FALSE(install.exists("launcher.version"));

    const ProbeResult result = update();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    ASSERT_TRUE(waitForFile(work("run_updater/done")));

    // The updater got the specified command line, in its own folder, while the lock was held.
    EXPECT_EQ(readText(work("run_updater/args.txt")),
              nativePath(install.path()) + "\n" + nativePath(work("staging")) + "\n" +
                  nativePath(launcher) + "\n2.0.0+7\n" +
                  nativePath(work("run_updater/.launcher_lock")) + "\n");
    EXPECT_EQ(readText(work("run_updater/cwd.txt")), nativePath(work("run_updater")) + "\n");
    EXPECT_EQ(readText(work("run_updater/lock_at_start.txt")), "held\n");

    // The install folder now holds v2, and the restarted launcher says so.
    EXPECT_EQ(readFile(install.file("old.txt")), "v2");
    EXPECT_EQ(readFile(install.file("new/feature.txt")), "v2 feature");
    EXPECT_EQ(readText(work("run_updater/restarted.txt")), "2.0.0+7\n");
    EXPECT_EQ(getCurrentVersion(install.path(), [] { return std::optional<std::string>(); }),
              "2.0.0+7");

    // The work folder, named by the safe version, with the run's own folder in it.
    EXPECT_EQ(entries(downloads.file("launcher_update")), QStringList{"2.0.0_7"});
    EXPECT_EQ(updateRuns(downloads.path(), "2.0.0_7").size(), 1);
    EXPECT_EQ(entries(work()), (QStringList{"package.zip", "run_updater", "staging"}));
    EXPECT_EQ(readFile(work("package.zip")), readFile(package));
    const QString script = QString::fromStdString(ClientUpdateService::updaterScriptName());
    EXPECT_EQ(entries(work("staging")), (QStringList{"new", "old.txt", script}));
    EXPECT_EQ(readFile(work("run_updater/" + script.toStdString())), kInstallingUpdater);
    EXPECT_EQ(readFile(work("run_updater/.launcher_lock")), "");

    // A launcher built with the key fetched the signature beside the package.
    const std::vector<TestRequest> requests = server.requests();
    const bool signatureAsked =
        std::any_of(requests.begin(), requests.end(),
                    [](const TestRequest& r) { return r.path == "/proxy/launcher.zip.sig"; });
    EXPECT_EQ(signatureAsked, builtInUpdateKey() == BuiltInUpdateKey::Test);

    // No token to the direct source, the token to the proxy; the check itself carries none.
    for (const TestRequest& request : server.requests()) {
        SCOPED_TRACE(request.method + " " + request.path);
        const bool proxy = request.path.rfind("/proxy/", 0) == 0;
        EXPECT_EQ(request.header("Authorization").value_or(""), proxy ? "Bearer jwt-e2e" : "");
    }
}

TEST_F(SelfUpdateTest, AFailedRunLeavesTheLauncherRunningAndTheInstallUntouched) {
    const std::string digest = Sha256::ofFile(package);
    const std::string signature =
        testUpdateSigner().signatureFile("2.0.0+7", TOVIK_PLATFORM_ID, digest);
    struct Case {
        std::string digest;
        std::string signature;
        int signatureStatus;
        std::string message;
    };
    std::vector<Case> cases = {
        {std::string(64, '0'), signature, 200, "Exception: SHA256 mismatch\n"},
        {"\n", signature, 200, "Exception: SHA256 file missing or empty\n"},
    };
    // A launcher built with the key takes nothing unsigned or signed by another.
    if (builtInUpdateKey() == BuiltInUpdateKey::Test) {
        const std::string other =
            UpdateSigner::generate().signatureFile("2.0.0+7", TOVIK_PLATFORM_ID, digest);
        cases.push_back({digest, "", 404, "Exception: Update signature missing\n"});
        cases.push_back({digest, other, 200, "Exception: Update signature invalid\n"});
    }
    for (const auto& [digest, signature, signatureStatus, message] : cases) {
        SCOPED_TRACE(message);
        serveDigest(digest);
        serveSignature(signature, signatureStatus);
        const ProbeResult result = update();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errors, message);
        EXPECT_EQ(readFile(install.file("old.txt")), "v1");
        EXPECT_FALSE(install.exists("new"));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("run_updater"))));
    }
}

}  // namespace
