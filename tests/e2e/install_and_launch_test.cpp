// The road of an application through the launcher's services, against a loopback server that
// wants a bearer token: log in with an API key, fetch the catalog, install, launch, update,
// uninstall. Each step goes through the state file, as the screens do.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include "common/sha256.h"
#include "errors.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/install_service.h"
#include "services/launch_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/path_text.h"
#include "support/report_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

const std::string kToken = "e2e-token-7f3a";

// The app's program: writes its version, working folder and arguments to the file named by its
// first argument.
const std::string kProgram = "bin/" + programFileName("tool");

std::string waitForFile(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::ReadOnly)) return file.readAll().toStdString();
        std::this_thread::sleep_for(25ms);
    }
    return "(never written)";
}

class InstallAndLaunchTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TempDir files;
    TestServer server;
    StateService stateService{std::make_shared<MemoryCredentialStore>()};

    // Publishes "tool" at `version`: its archive and a catalog that needs the token.
    void publish(const std::string& version) {
        const std::string archive = files.file("tool-" + version + ".zip");
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
            .entry(kProgram, 0100755, reportProgramBytes())
            .file(kProgram + ".label", version)
            .file("share/readme.txt", "tool " + version)
            .close();
        server.on("GET", "/dl/tool.zip", [archive](const TestRequest& request) {
            if (request.header("Authorization") != "Bearer " + kToken) {
                return TestResponse::text(401, "no");
            }
            return TestResponse::file(archive);
        });
        const Json catalog = {
            {"apps",
             {{{"id", "tool"},
               {"name", "Tool"},
               {"latest", {{"version", version}}},
               {"install", {{"workingDir", "share"}, {"args", {"--mode", "two words"}}}},
               {"launch", {{"type", "executable"}, {"entry", kProgram}}},
               {"asset",
                {{"name", "tool-" + version + ".zip"},
                 {"sha256", Sha256::ofFile(archive)},
                 {"downloadUrl", server.url("/dl/tool.zip")}}}}}}};
        server.on("GET", "/api/v1/catalog", [catalog](const TestRequest& request) {
            if (request.header("Authorization") != "Bearer " + kToken) {
                return TestResponse::text(401, "");
            }
            return TestResponse::json(catalog.dump());
        });
    }

    CatalogApp fetchTool(const AppState& state) {
        const CatalogResponse catalog =
            ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(state.auth.jwt);
        EXPECT_EQ(catalog.apps.size(), 1u);
        return catalog.apps.at(0);
    }

    InstalledAppEntry entry() {
        const AppState state = stateService.load();
        const InstalledAppEntry* found = state.installedApps.find("tool");
        EXPECT_TRUE(found);
        return found ? *found : InstalledAppEntry{};
    }

    // Launches the entry with an output file as its first argument and returns what it wrote.
    std::string launch(InstalledAppEntry installed, const std::string& name) {
        installed.args.insert(installed.args.begin(), files.file(name));
        LaunchService().launchAppEntry(installed);
        return withForwardSlashes(waitForFile(files.file(name)));
    }
};

TEST_F(InstallAndLaunchTest, LoginInstallLaunchUpdateUninstall) {
    server.on("POST", "/api/v1/auth/apikey", [](const TestRequest& request) {
        if (Json::parse(request.body) != Json{{"apiKey", "the-key"}}) {
            return TestResponse::text(401, "");
        }
        return TestResponse::json(
            Json{{"jwt", kToken}, {"role", "Developer"}, {"expiresAt", "2099"}}.dump());
    });
    publish("1.0.0");

    // Point the launcher at the server and log in.
    stateService.update([&](const AppState& state) {
        return state.copyWith(state.settings.copyWith(" " + server.baseUrl() + " "));
    });
    AppState state = stateService.load();
    const ApikeyLoginResponse login =
        ApiService(apiBaseUrlFromState(&state), kPlatformId).postAuthApikey("the-key");
    stateService.update([&](const AppState& current) {
        return current.copyWith(std::nullopt, login.toStateAuth());
    });
    state = stateService.load();
    ASSERT_EQ(state.auth.jwt, kToken);
    EXPECT_EQ(state.auth.role, "Developer");

    // Install and launch 1.0.0.
    InstallService(stateService, state.auth.jwt).installApp(fetchTool(state));
    const InstalledAppEntry installed = entry();
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.version, "1.0.0");
    EXPECT_EQ(installed.installDir, nativePath(state.settings.installRootDir + "/tool"));
    EXPECT_EQ(InstallService::sessionUpdatedIds().back(), "tool");
    EXPECT_EQ(launch(installed, "run1.txt"),
              "1.0.0\n" + withForwardSlashes(installed.installDir) + "/share\n--mode\ntwo words\n");

    // The catalog names 1.1.0: update and launch again.
    publish("1.1.0");
    InstallService(stateService, state.auth.jwt).updateApp(fetchTool(state));
    const InstalledAppEntry updated = entry();
    EXPECT_EQ(updated.version, "1.1.0");
    EXPECT_EQ(updated.installedAt, installed.installedAt);
    EXPECT_EQ(launch(updated, "run2.txt").substr(0, 6), "1.1.0\n");
    // The replaced version is kept beside it until the next update.
    EXPECT_EQ(QDir(QString::fromStdString(state.settings.installRootDir))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"tool", "tool.previous"}));

    // Uninstall: the folder and the cached archives go, the entry stays as not installed.
    InstallService(stateService, state.auth.jwt).uninstallApp("tool");
    const InstalledAppEntry removed = entry();
    EXPECT_FALSE(removed.installed);
    EXPECT_EQ(removed.version, "1.1.0");
    EXPECT_FALSE(QDir(QString::fromStdString(updated.installDir)).exists());
    EXPECT_TRUE(
        QDir(QString::fromStdString(state.settings.downloadsDir)).entryList(QDir::Files).isEmpty());
    EXPECT_THROW(LaunchService().launchAppEntry(removed), LaunchException);

    // The token never reached the state file.
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(kToken)));
}

TEST_F(InstallAndLaunchTest, ARefusedTokenGetsNoCatalogAndNoDownload) {
    publish("1.0.0");
    stateService.update([&](const AppState& state) {
        return state.copyWith(state.settings.copyWith(server.baseUrl()));
    });
    AppState state = stateService.load();
    state.auth.jwt = "stale";
    EXPECT_THROW(ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(state.auth.jwt),
                 CatalogUnauthorizedException);
}

}  // namespace
