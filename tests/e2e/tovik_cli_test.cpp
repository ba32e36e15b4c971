// The `tovik` program run as a user runs it, against tovik-server on 127.0.0.1 with the sample
// applications: logins from standard input, installs, the list as JSON, updates, uninstalls,
// exit statuses, a server that lies about a file, Ctrl+C in a slow download, and the window's
// flows running at the same time.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "flows/running_flows.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/client_update_service.h"
#include "services/launcher_log.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"
#include "support/test_sockets.h"
#include "support/tovik_server_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kServer = TOVIK_SERVER;
const QString kCli = QStringLiteral(TOVIK_CLI);
// An upper limit of 120,000 ms, or two minutes, for a step that hangs. The waits return as soon as
// their condition holds, so a large value costs a passing run nothing.
constexpr int kWaitMs = 120 * 1000;

// The exit code stays -1 for a run that crashed or was killed, which is none of the statuses 0, 1
// and 2 that the tests expect.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs tovik to its end with this process's environment (and so its base folder and keyring).
CliRun runCli(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProgram(kCli);
    process.setArguments(arguments);
    process.start();
    EXPECT_TRUE(process.waitForStarted(kWaitMs));
    if (!input.isEmpty()) process.write(input);
    // Gives the program the end of its input. A login without a key then sees an empty input
    // instead of waiting for one until the time runs out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
    CliRun run;
    // QProcess gives a meaningful exit code after a normal exit only, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Read as bytes, with no change of line ends. A file that cannot be opened gives an empty string,
// not an exception.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The highest "Downloading · NN %" of the progress lines.
int downloadedPercent(const std::string& lines) {
    const std::string mark = "Downloading · ";
    int highest = -1;
    // The text may be cut anywhere, as it is collected while the program runs. Taking the highest
    // number makes a cut harmless: "42 %" that ends after the "4" counts as 4 until the rest has
    // come.
    for (auto at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at + 1)) {
        try {
            // mark.size() counts bytes, so the dot of several bytes is skipped whole. Three
            // characters are enough for "100", and stoi stops at the first one that is no digit:
            // "7 %" gives 7. When nothing follows the mark yet, stoi throws and the line is passed
            // over.
            highest = std::max(highest, std::stoi(lines.substr(at + mark.size(), 3)));
        } catch (const std::exception&) {
        }
    }
    return highest;
}

// A relay on 127.0.0.1 in front of the server that passes its answers on slowly when asked to
// (a slow network), and counts the bytes it passes on.
class SlowRelay {
public:
    explicit SlowRelay(int upstreamPort)
        : _upstreamPort(upstreamPort),
          _server([this](RawServer& server, int client) { _session(server, client); }) {}

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_server.port()); }
    // A pause after each 16 KiB of an answer; 0 for full speed.
    void setPause(std::chrono::milliseconds pause) { _pauseMs = static_cast<int>(pause.count()); }
    std::int64_t bytesPassedOn() const { return _bytes; }
    void resetCount() { _bytes = 0; }

private:
    // Serves one connection of a client with a connection of its own to the server, and copies
    // both ways until one side closes, a send fails or the relay stops. Requests pass at full
    // speed; the pause and the count apply to answers.
    void _session(RawServer& server, int client) {
        const int upstream = test_sockets::open();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(_upstreamPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The session opened the upstream socket and closes it on both ways out, here and after
        // the loop. It never closes the client's socket.
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            test_sockets::close(upstream);
            return;
        }
        pollfd sockets[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        char buffer[16384];
        while (!server.stopping()) {
            // The poll gives up after 100 ms so that stopping() is looked at again even when both
            // sides are silent; a connection kept open would otherwise hold the session.
            const int ready = test_sockets::poll(sockets, 2, 100);
            if (ready < 0) break;
            if (ready == 0) continue;
            // Not just POLLIN: a hang-up or an error sets revents as well, and recv then gives
            // zero or less, which ends the loop.
            if (sockets[0].revents) {
                const long received = test_sockets::recv(client, buffer, sizeof buffer);
                if (received <= 0 || !RawServer::send(upstream, std::string(buffer, received))) {
                    break;
                }
            }
            if (sockets[1].revents) {
                const long received = test_sockets::recv(upstream, buffer, sizeof buffer);
                if (received <= 0) break;
                // Sets the speed: at 40 ms for at most 16,384 bytes, 4,000,000 bytes need at least
                // 245 rounds, or about 9.8 seconds. That leaves a test the time to act in the
                // middle of a download.
                if (_pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(_pauseMs));
                if (!RawServer::send(client, std::string(buffer, received))) break;
                // Counts what was received from the server, HTTP headers and catalog answers
                // included, so limits on it need some room above the size of the files.
                _bytes += received;
            }
        }
        test_sockets::close(upstream);
    }

    int _upstreamPort;
    // Atomic, like the count below, because a test changes it from its own thread while sessions
    // are running.
    std::atomic<int> _pauseMs{0};
    std::atomic<std::int64_t> _bytes{0};
    RawServer _server;  // last: its sessions use the members above
};

// Gives each test a base folder, a server data folder and a running server of its own. The tests
// run tovik as a separate process and then look at the same state and keyring from this process
// through StateService and CredentialStore, so they check what was stored as well as what was
// printed.
class TovikCliEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown: a test run that was killed never got to TearDown,
        // and the token it left would turn the guest tests into logged-in ones.
        CredentialStore::system()->remove();
        keys = initTovikServer(kServer, dataDir(), true);
        ASSERT_EQ(keys.size(), 3u);
        server = std::make_unique<TovikServerProcess>(kServer, dataDir());
        ASSERT_TRUE(server->started()) << server->errors();
        // The server's address is stored by the program itself, so the runs that follow need no
        // option for it. A failed ASSERT in SetUp keeps the test body from running.
        const CliRun pointed = runCli({"server", QString::fromStdString(server->baseUrl())});
        ASSERT_EQ(pointed.exitCode, 0) << pointed.err;
        EXPECT_EQ(pointed.out, "Server: " + server->baseUrl() + "\n");
    }

    void TearDown() override { CredentialStore::system()->remove(); }

    std::string dataDir() const { return data.file("data"); }

    // Loads the state anew on each call and so sees what a finished process has saved. An entry
    // whose installed flag is off counts as absent. The entry is returned as a copy, since the
    // pointer leads into the local state.
    std::optional<InstalledAppEntry> installed(const std::string& id) {
        const AppState state = StateService().load();
        const InstalledAppEntry* entry = state.installedApps.find(id);
        if (!entry || !entry->installed) return std::nullopt;
        return *entry;
    }

    // The whole of standard output is parsed, so one stray line beside the JSON makes the parse
    // throw and the test fail.
    Json listed() {
        const CliRun run = runCli({"list", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Json::parse(run.out);
    }

    // Version V of hello-shell with a large file of random bytes, so its download takes a
    // while through a slow relay. Returns the archive's size.
    std::int64_t publishLargeHelloShell(const std::string& version) {
        const std::string archive = work.file("hello-shell-" + version + ".zip");
        // The fixed seed gives the same bytes in each run. They do not compress, so the archive
        // stays at about 4 MB, and the timing of the slow downloads rests on that size.
        std::mt19937 random(7);
        {
            ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
            builder.file("README.txt", "Hello Shell " + version + "\n");
            builder.largeFile("data.bin", 4 * 1000 * 1000, [&](char* bytes, std::size_t size) {
                for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(random());
            });
            // The archive is complete and its builder gone before the server program reads the
            // file below.
            builder.close();
        }
        const ServerRun published =
            runTovikServer(kServer, {"publish", dataDir(), "--app", "hello-shell", "--version",
                                     version, "--platform", kPlatformId, archive});
        EXPECT_EQ(published.exitCode, 0) << published.errors;
        // A running server picks it up within a second.
        EXPECT_TRUE(QTest::qWaitFor([&] { return offered("hello-shell") == version; }, kWaitMs));
        return static_cast<std::int64_t>(fs::file_size(archive));
    }

public:
    // Public because publishHelloShellFiles, which is no member of the fixture, calls it. It
    // returns once the running server offers the version, so a command started next already finds
    // it. The map hands the files to the archive in sorted order, whatever order the caller wrote
    // them in.
    std::string publishFiles(const std::string& id, const std::string& version,
                             const std::map<std::string, std::string>& files) {
        const std::string archive = work.file(id + "-" + version + ".zip");
        {
            ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
            for (const auto& [name, content] : files) builder.file(name, content);
        }
        const ServerRun published =
            runTovikServer(kServer, {"publish", dataDir(), "--app", id, "--version", version,
                                     "--platform", kPlatformId, archive});
        EXPECT_EQ(published.exitCode, 0) << published.errors;
        EXPECT_TRUE(QTest::qWaitFor([&] { return offered(id) == version; }, kWaitMs));
        return archive;
    }

protected:
    // Asks as a guest and gives an empty string when the catalog lacks the app. It goes to the
    // server directly, not through a relay, so polling with it is neither slowed nor counted in
    // bytesPassedOn().
    std::string offered(const std::string& id) {
        for (const CatalogApp& app :
             ApiService(server->baseUrl(), kPlatformId).fetchCatalog(std::nullopt).apps) {
            if (app.id == id) return app.latest.version;
        }
        return {};
    }

    ScopedAppDataDir appData;
    TempDir data;
    TempDir work;
    std::map<std::string, std::string> keys;
    // Declared after the folders and so destroyed before them: the server object is gone before
    // the data folder it serves is deleted.
    std::unique_ptr<TovikServerProcess> server;
};

TEST_F(TovikCliEndToEnd, AGuestInstallsListsUpdatesAllAndUninstalls) {
    const CliRun install = runCli({"install", "hello-shell"});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    // Results go to standard output and progress to standard error, which is why the output can be
    // compared as a whole.
    EXPECT_EQ(install.out, "Installed: Hello Shell\n");
    // Without a terminal: a line per phase, the last one before the move into place.
    EXPECT_NE(install.err.find("Hello Shell: Downloading · 100 %"), std::string::npos)
        << install.err;
    EXPECT_NE(install.err.find("Hello Shell: Finishing\n"), std::string::npos) << install.err;
    // Kept for the rest of the test: its installDir is still needed after the uninstall, when the
    // state no longer names the app as installed.
    const std::optional<InstalledAppEntry> entry = installed("hello-shell");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->version, "1.2.0");
    EXPECT_EQ(fileText(entry->installDir + "/README.txt"), "Hello Shell 1.2.0\n");

    Json list = listed();
    ASSERT_TRUE(list.is_array());
    ASSERT_GE(list.size(), 2u);
    // The whole row is compared, so a member added or missing fails. With ordered_json the order
    // of the members counts too.
    EXPECT_EQ(list[0], Json::parse(R"({"id": "hello-shell", "title": "Hello Shell",
        "installedVersion": "1.2.0", "catalogVersion": "1.2.0", "updateAvailable": false})"));
    for (const Json& row : list) {
        if (row["id"] == "py-notes") {
            EXPECT_TRUE(row["installedVersion"].is_null());
            EXPECT_EQ(row["catalogVersion"], "0.9.1");
        }
    }

    // Nothing to update yet.
    const CliRun nothing = runCli({"update", "--all"});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "All apps are up to date\n");

    const ServerRun published = runTovikServer(
        kServer, {"publish", dataDir(), "--app", "hello-shell", "--version", "1.3.0", "--platform",
                  kPlatformId, dataDir() + "/samples/hello-shell-1.3.0.zip"});
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    // Publishing writes into the data folder, and the running server notices it a little later.
    // Without this wait the update could still find 1.2.0 and report that there is nothing to do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered("hello-shell") == "1.3.0"; }, kWaitMs));
    list = listed();
    EXPECT_EQ(list[0]["catalogVersion"], "1.3.0");
    EXPECT_EQ(list[0]["updateAvailable"], true);

    const CliRun update = runCli({"update", "--all"});
    ASSERT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(update.out, "Updated: Hello Shell to 1.3.0\n");
    EXPECT_EQ(installed("hello-shell")->version, "1.3.0");
    // Reads through the folder noted at the first install, so this also shows that the update kept
    // the app in its place.
    EXPECT_EQ(fileText(entry->installDir + "/README.txt"), "Hello Shell 1.3.0\n");
    EXPECT_EQ(listed()[0]["updateAvailable"], false);

    const CliRun uninstall = runCli({"uninstall", "hello-shell"});
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
    EXPECT_EQ(uninstall.out, "Uninstalled: hello-shell\n");
    EXPECT_FALSE(installed("hello-shell").has_value());
    EXPECT_FALSE(fs::exists(entry->installDir));
    // The rows come from the catalog and stay after an uninstall; what goes is the installed
    // version.
    for (const Json& row : listed()) EXPECT_TRUE(row["installedVersion"].is_null()) << row;

    // Removing it again is a failed operation, said on standard error.
    const CliRun again = runCli({"uninstall", "hello-shell"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "Not installed: hello-shell\n");
}

TEST_F(TovikCliEndToEnd, RollsBackAnUpdateAndMovesAppsToAnotherFolder) {
    ASSERT_EQ(runCli({"install", "hello-shell", "py-notes"}).exitCode, 0);
    const ServerRun published = runTovikServer(
        kServer, {"publish", dataDir(), "--app", "hello-shell", "--version", "1.3.0", "--platform",
                  kPlatformId, dataDir() + "/samples/hello-shell-1.3.0.zip"});
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered("hello-shell") == "1.3.0"; }, kWaitMs));
    ASSERT_EQ(runCli({"update", "hello-shell"}).exitCode, 0);
    // The state before the roll back. Its folder serves twice: the roll back must keep it, and the
    // move must leave nothing there.
    const InstalledAppEntry updated = *installed("hello-shell");
    ASSERT_EQ(fileText(updated.installDir + "/README.txt"), "Hello Shell 1.3.0\n");

    const CliRun rollback = runCli({"rollback", "hello-shell"});
    ASSERT_EQ(rollback.exitCode, 0) << rollback.err;
    EXPECT_EQ(rollback.out, "Rolled back: hello-shell to 1.2.0\n");
    const InstalledAppEntry back = *installed("hello-shell");
    EXPECT_EQ(back.version, "1.2.0");
    EXPECT_EQ(back.installDir, updated.installDir);
    EXPECT_EQ(fileText(back.installDir + "/README.txt"), "Hello Shell 1.2.0\n");
    // The catalog still offers 1.3.0, so going back to 1.2.0 makes the update available again.
    EXPECT_EQ(listed()[0]["updateAvailable"], true);
    // Nothing is kept after a roll back; an app never updated has nothing either.
    for (const std::string id : {"hello-shell", "py-notes"}) {
        const CliRun again = runCli({"rollback", QString::fromStdString(id)});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_EQ(again.err, "No previous version of " + id + " is kept.\n");
    }

    // Both apps into another folder, given relative to where tovik runs.
    const std::string library = work.file("library");
    // Started by hand instead of with runCli, because the relative folder needs a working
    // directory. The program has to turn "library/" into the full path without the slash at its
    // end, as the expected output shows, and to create the folder, which does not exist yet.
    QProcess process;
    process.setProgram(kCli);
    process.setWorkingDirectory(QString::fromStdString(work.path()));
    process.setArguments({"move", "--all", "library/"});
    process.start();
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    const std::string moveOut = process.readAllStandardOutput().toStdString();
    const std::string moveErr = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << moveErr;
    EXPECT_EQ(moveOut,
              "Moved: hello-shell to " + library + "\nMoved: py-notes to " + library + "\n");
    EXPECT_NE(moveErr.find("hello-shell: Copying"), std::string::npos) << moveErr;
    for (const std::string id : {"hello-shell", "py-notes"}) {
        EXPECT_EQ(installed(id)->installDir, library + "/" + id);
    }
    EXPECT_EQ(fileText(library + "/hello-shell/README.txt"), "Hello Shell 1.2.0\n");
    EXPECT_FALSE(fs::exists(updated.installDir));
    // The same move again, now with the full path: with nothing left to move it succeeds and says
    // so.
    const CliRun nothing = runCli({"move", "--all", QString::fromStdString(library)});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "All apps are in " + library + "\n");

    // Into its own folder: refused, nothing changes; an app that is not there fails too.
    const CliRun inside =
        runCli({"move", "hello-shell", QString::fromStdString(library + "/hello-shell/sub")});
    EXPECT_EQ(inside.exitCode, 1);
    // The last line, after the flow's progress lines.
    const std::string refusal = "\nMove failed: Cannot move hello-shell into its own folder.\n";
    // Needed before the subtraction below: the sizes are unsigned, so a shorter text would wrap
    // round to a huge position and make substr throw.
    ASSERT_GE(inside.err.size(), refusal.size()) << inside.err;
    EXPECT_EQ(inside.err.substr(inside.err.size() - refusal.size()), refusal) << inside.err;
    EXPECT_EQ(installed("hello-shell")->installDir, library + "/hello-shell");
    const CliRun unknown = runCli({"move", "nope", QString::fromStdString(library)});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "Not installed: nope\n");

    // Back where they came from, one by one.
    const std::string home = appData.baseDir() + "/apps";
    const CliRun home1 = runCli({"move", "hello-shell", "py-notes", QString::fromStdString(home)});
    EXPECT_EQ(home1.exitCode, 0) << home1.err;
    EXPECT_EQ(installed("py-notes")->installDir, home + "/py-notes");
    // The apps are gone from it, yet the folder itself stays: is_empty would throw for a missing
    // one.
    EXPECT_TRUE(fs::is_empty(library));
}

// Shortcuts from the command line, named as the catalog names the app, and gone with the app
// when it is uninstalled.
TEST_F(TovikCliEndToEnd, MakesShortcutsAndTheUninstallRemovesThem) {
    TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The runs of tovik inherit this environment, so the desktop shortcut lands in a temporary
    // home and not on the desktop of whoever runs the tests.
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.file(".config")));
    ASSERT_EQ(runCli({"install", "hello-shell"}).exitCode, 0);
    const CliRun made = runCli({"shortcut", "hello-shell"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string desktopFile = home.file("Desktop/tovik-hello-shell.desktop");
    // The menu entry lies under the data folder of appData, while the desktop file follows HOME.
    const std::string menuFile = appData.path() + "/applications/tovik-hello-shell.desktop";
    EXPECT_EQ(made.out, "Created: " + desktopFile + "\nCreated: " + menuFile + "\n");
    EXPECT_NE(fileText(menuFile).find("\nName=Hello Shell\n"), std::string::npos)
        << fileText(menuFile);
    // With --desktop one of the two shortcuts goes. The menu entry is left for the uninstall below
    // to remove.
    const CliRun removed = runCli({"shortcut", "hello-shell", "--desktop", "--remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed: " + desktopFile + "\n");
    EXPECT_FALSE(fs::exists(desktopFile));
    EXPECT_TRUE(fs::exists(menuFile));
    EXPECT_EQ(runCli({"shortcut", "nope"}).err, "App not installed: nope\n");

    ASSERT_EQ(runCli({"uninstall", "hello-shell"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(menuFile));
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(TovikCliEndToEnd, LoginReadsTheKeyFromStandardInputAndNeverShowsIt) {
    const std::string key = keys.at("Developer");
    const CliRun login = runCli({"login"}, QByteArray::fromStdString(key + "\n"));
    ASSERT_EQ(login.exitCode, 0) << login.err;
    EXPECT_EQ(login.out, "Logged in as Developer\n");
    // Read from the keyring by this process: that is where the other process must have put it. The
    // role is looked up in the state instead.
    const std::optional<std::string> token = CredentialStore::system()->read();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(StateService().load().auth.role, "Developer");
    // The state file holds no token; nothing printed holds the key or the token.
    EXPECT_EQ(fileText(appData.stateFile()).find(*token), std::string::npos);
    const CliRun list = runCli({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The list is checked too, as it is a run made while the token was stored.
    for (const CliRun& run : {login, list}) {
        for (const std::string& secret : {key, *token}) {
            EXPECT_EQ(run.out.find(secret), std::string::npos);
            EXPECT_EQ(run.err.find(secret), std::string::npos);
        }
    }

    const CliRun logout = runCli({"logout"});
    EXPECT_EQ(logout.exitCode, 0) << logout.err;
    EXPECT_EQ(logout.out, "Logged out (Guest)\n");
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    EXPECT_EQ(StateService().load().auth, StateAuth::guest());

    const CliRun wrong = runCli({"login"}, "tvk_not_a_key\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "Invalid API key\n");
    // An empty input is a usage error with status 2, while a key that the server refuses is a
    // failed operation with status 1. Neither changes the state.
    const CliRun empty = runCli({"login"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(StateService().load().auth, StateAuth::guest());
}

TEST_F(TovikCliEndToEnd, UsageErrorsExitWithTwoAndChangeNothing) {
    // Compared as text at the end, so a mistake that wrote anything new into the state file would
    // show, not just a changed setting.
    const std::string stateBefore = fileText(appData.stateFile());
    // The first entry is a run with no arguments at all. The others are unknown commands or
    // options, missing or surplus names, --all beside a name, and a key given as an argument,
    // which login takes from standard input alone.
    const std::vector<QStringList> mistakes = {{},
                                               {"frobnicate"},
                                               {"install"},
                                               {"update", "hello-shell", "--all"},
                                               {"launch", "a", "b"},
                                               {"list", "--yaml"},
                                               {"login", "tvk_typed_on_the_command_line"},
                                               {"rollback"},
                                               {"rollback", "a", "b"},
                                               {"move"},
                                               {"move", "--all"},
                                               {"move", "hello-shell"},
                                               {"move", "hello-shell", "--all", "dir"}};
    for (const QStringList& arguments : mistakes) {
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, "");
        // rfind with position 0 looks at the start of the text only: the message must begin with
        // the program's name.
        EXPECT_EQ(run.err.rfind("tovik: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Run 'tovik --help' for the commands."), std::string::npos);
        // The refused key must not be repeated in the error text. The check runs for all the
        // mistakes, though just one of them holds the key.
        EXPECT_EQ(run.err.find("tvk_typed_on_the_command_line"), std::string::npos);
    }
    EXPECT_EQ(fileText(appData.stateFile()), stateBefore);

    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("update ID... | --all"), std::string::npos);
    EXPECT_NE(help.out.find("rollback ID"), std::string::npos);
    EXPECT_NE(help.out.find("move (ID... | --all) DIR"), std::string::npos);
    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind(std::string("tovik ") + TOVIK_VERSION + "\nplatform: ", 0), 0u)
        << version.out;
}

TEST_F(TovikCliEndToEnd, AFailedInstallSaysWhatTheWindowSaysAndExitsWithOne) {
    // The server keeps serving the old digest for a file changed behind its back (same size,
    // same time stamp): a lying server.
    const fs::path archive =
        fs::path(dataDir()) / "apps/hello-shell/1.2.0" / kPlatformId / "hello-shell-1.2.0.zip";
    ASSERT_TRUE(fs::exists(archive));
    // Fetched before the bytes change, so the version is known to be on offer with its true
    // content first.
    ASSERT_FALSE(offered("hello-shell").empty());
    const auto stamp = fs::last_write_time(archive);
    std::string bytes = fileText(archive.string());
    // Inverting the bits changes each byte and keeps the length, so the size still matches and
    // only the digest can tell.
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    // The unnamed stream is closed at the end of this statement. That has to happen before the
    // time stamp is put back below, as a later write would set a new one.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(archive, stamp);

    // The app that must fail comes first, so the success of Py Notes shows that the run went on
    // after it.
    const CliRun install = runCli({"install", "hello-shell", "py-notes", "no-such-app"});
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_NE(install.err.find("Install failed: "), std::string::npos) << install.err;
    EXPECT_NE(install.err.find("SHA256 mismatch"), std::string::npos) << install.err;
    EXPECT_NE(install.err.find("\nThe download was damaged or changed on the server; try again\n"),
              std::string::npos)
        << install.err;
    EXPECT_NE(install.err.find("Not in the catalog: no-such-app\n"), std::string::npos);
    // One failure does not stop the rest.
    EXPECT_EQ(install.out, "Installed: Py Notes\n");
    EXPECT_FALSE(installed("hello-shell").has_value());
    EXPECT_TRUE(installed("py-notes").has_value());
}

TEST_F(TovikCliEndToEnd, CtrlCDuringASlowDownloadStopsItAndTheNextInstallContinuesIt) {
    const std::int64_t size = publishLargeHelloShell("2.0.0");
    SlowRelay relay(server->port());
    relay.setPause(40ms);
    // The address is stored in the state, so the interrupted run and the one that continues it
    // both go through the relay.
    ASSERT_EQ(runCli({"server", QString::fromStdString(relay.url())}).exitCode, 0);

    QProcess process;
    process.setProgram(kCli);
    process.setArguments({"install", "hello-shell"});
    // waitForReadyRead watches the current read channel. The progress comes on standard error, and
    // standard output stays silent during a download.
    process.setReadChannel(QProcess::StandardError);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    // Interrupted once a tenth of it is there, as Ctrl+C does.
    std::string errors;
    // Each call takes what has arrived and searches all the text so far, since a progress line may
    // come in two pieces.
    const auto tenthThere = [&] {
        errors += process.readAllStandardError().toStdString();
        return downloadedPercent(errors) >= 10;
    };
    // The waiting is done in the condition. The loop ends when a tenth is there, or when the
    // program ends or stays silent until the time runs out; the ASSERT after it tells these apart.
    while (!tenthThere() && process.waitForReadyRead(kWaitMs)) {
    }
    ASSERT_TRUE(tenthThere()) << errors;
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    errors += process.readAllStandardError().toStdString();
    // The signal did not end the process by itself: the program caught it, kept its partial
    // download and left with status 1.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(errors.find("Install canceled: Hello Shell\n"), std::string::npos) << errors;
    EXPECT_EQ(process.readAllStandardOutput(), "");

    // Nothing installed; the part of the download is kept for the next try.
    EXPECT_FALSE(installed("hello-shell").has_value());
    const fs::path downloads = fs::path(appData.baseDir()) / "downloads";
    ASSERT_TRUE(fs::exists(downloads / "hello-shell.part")) << errors;
    EXPECT_TRUE(fs::exists(downloads / "hello-shell.part.json"));
    const auto kept = static_cast<std::int64_t>(fs::file_size(downloads / "hello-shell.part"));
    // Of an archive of about 4 MB, at least 400 KB must have been kept, and less than the whole.
    EXPECT_GE(kept, size / 10);
    EXPECT_LT(kept, size);

    // The next install takes only the rest from the server.
    relay.setPause(0ms);
    // Sets the count to zero, so that it holds the traffic of the second run alone.
    relay.resetCount();
    const CliRun again = runCli({"install", "hello-shell"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(installed("hello-shell")->version, "2.0.0");
    // With 4 MB and 400 KB kept, the rest is 3.6 MB and the limit 3.8 MB. Half of the kept part is
    // thus room for the catalog and the headers, while a download from the beginning would go over
    // the limit.
    EXPECT_LT(relay.bytesPassedOn(), size - kept / 2);
    EXPECT_FALSE(fs::exists(downloads / "hello-shell.part"));
}

// Bytes that do not compress, the same for the same seed.
std::string randomBytes(std::size_t size, unsigned seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each
    // platform. Each number gives its lowest eight bits.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Version V of hello-shell made of these files, published and offered. Returns the archive.
std::string publishHelloShellFiles(TovikCliEndToEnd& test, const std::string& version,
                                   const std::map<std::string, std::string>& files);

TEST_F(TovikCliEndToEnd, VerifyListsBrokenFilesAndRepairDownloadsOnlyThem) {
    // The two files get different seeds and sizes, so the number of bytes downloaded later tells
    // which of them was fetched.
    publishHelloShellFiles(*this, "2.0.0",
                           {{"README.txt", "Hello Shell 2.0.0\n"},
                            {"data.bin", randomBytes(2000000, 1)},
                            {"lib/extra.bin", randomBytes(300000, 2)}});
    ASSERT_EQ(runCli({"install", "hello-shell"}).exitCode, 0);
    const CliRun intact = runCli({"verify", "hello-shell"});
    EXPECT_EQ(intact.exitCode, 0) << intact.err;
    // Standard output carries the names of broken files and nothing else, so it is empty for an
    // intact app. The summary goes to standard error.
    EXPECT_EQ(intact.out, "");
    EXPECT_NE(intact.err.find("All 3 files are intact"), std::string::npos) << intact.err;

    const std::string dir = installed("hello-shell")->installDir;
    // Two kinds of damage, a missing file and one with other content and size. The log written
    // below is a third case: a file the package does not know, which is reported but neither
    // counted as broken nor removed.
    fs::remove(dir + "/README.txt");
    {
        std::ofstream edit(dir + "/lib/extra.bin", std::ios::binary | std::ios::trunc);
        edit << "changed";
    }
    {
        std::ofstream log(dir + "/app.log");
        log << "the app's own file";
    }
    const CliRun broken = runCli({"verify", "hello-shell"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "README.txt\nlib/extra.bin\n");
    EXPECT_NE(broken.err.find("Unexpected file (kept): app.log"), std::string::npos) << broken.err;

    // No pause is set: here the relay serves as a counter of the traffic, against which the number
    // printed by the program is checked.
    SlowRelay relay(server->port());
    ASSERT_EQ(runCli({"server", QString::fromStdString(relay.url())}).exitCode, 0);
    const CliRun repaired = runCli({"repair", "hello-shell"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
    EXPECT_NE(repaired.out.find("Repaired: hello-shell (2 files)"), std::string::npos)
        << repaired.out;
    const auto at = repaired.out.find("Downloaded: ");
    ASSERT_NE(at, std::string::npos) << repaired.out;
    // 12 is the length of "Downloaded: ", and stoll stops at the first character after the number.
    const std::int64_t downloaded = std::stoll(repaired.out.substr(at + 12));
    // The two entries (and their local headers) over one connection, not the 2.3 MB archive.
    EXPECT_GT(downloaded, 300000);
    // The damaged lib/extra.bin makes up 300,000 bytes, as random data does not shrink. The 64 KiB
    // on top are for README.txt and the headers; fetching data.bin as well would add 2,000,000.
    EXPECT_LT(downloaded, 300000 + 65536);
    // A second 64 KiB allows for the catalog and the answers' headers, so the traffic stays below
    // 431,072 bytes in total.
    EXPECT_LT(relay.bytesPassedOn(), downloaded + 65536);
    EXPECT_EQ(fileText(dir + "/README.txt"), "Hello Shell 2.0.0\n");
    EXPECT_EQ(fileText(dir + "/app.log"), "the app's own file");
    EXPECT_EQ(runCli({"verify", "hello-shell"}).exitCode, 0);
    EXPECT_EQ(runCli({"verify", "py-notes"}).exitCode, 1);  // not installed
    EXPECT_EQ(runCli({"verify"}).exitCode, 2);
}

// Killed while it downloads the changes of an update, tovik leaves the installed version
// whole; the next run clears what the kill left and updates by the changes again.
TEST_F(TovikCliEndToEnd, AKillDuringADeltaUpdateIsRecoveredLikeAFullOne) {
    // The same 3 MB go into both versions, while change.bin gets another seed in each. About 1 MB
    // of a 4 MB archive differs, which makes an update by changes worthwhile and easy to tell from
    // a full one.
    const std::string keep = randomBytes(3000000, 3);
    publishHelloShellFiles(
        *this, "2.0.0",
        {{"README.txt", "one\n"}, {"keep.bin", keep}, {"change.bin", randomBytes(1000000, 4)}});
    ASSERT_EQ(runCli({"install", "hello-shell"}).exitCode, 0);
    const std::string archive = publishHelloShellFiles(
        *this, "2.1.0",
        {{"README.txt", "two\n"}, {"keep.bin", keep}, {"change.bin", randomBytes(1000000, 5)}});

    SlowRelay relay(server->port());
    relay.setPause(40ms);
    ASSERT_EQ(runCli({"server", QString::fromStdString(relay.url())}).exitCode, 0);
    QProcess process;
    process.setProgram(kCli);
    process.setArguments({"update", "hello-shell"});
    process.setReadChannel(QProcess::StandardError);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    std::string errors;
    // The words "of changes" in the progress show that the update fetches the differences and not
    // the whole archive. The kill must not come before that.
    const auto changing = [&] {
        errors += process.readAllStandardError().toStdString();
        return errors.find("of changes") != std::string::npos;
    };
    while (!changing() && process.waitForReadyRead(kWaitMs)) {
    }
    ASSERT_TRUE(changing()) << errors;
    // Lets some of the changes arrive. At 40 ms for 16 KiB, 1 MB takes at least 62 rounds or about
    // 2.5 seconds, so after 300 ms the download is still under way.
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program had no chance to tidy up: what it left is for the
    // next run to clear.
    ASSERT_TRUE(process.waitForFinished(kWaitMs));

    const std::string dir = installed("hello-shell")->installDir;
    EXPECT_EQ(installed("hello-shell")->version, "2.0.0");
    // The version in the state is not enough: verify also compares the files, in case the killed
    // update had already touched some.
    EXPECT_EQ(runCli({"verify", "hello-shell"}).exitCode, 0);

    relay.setPause(0ms);
    relay.resetCount();
    const CliRun again = runCli({"update", "hello-shell"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("of changes"), std::string::npos) << again.err;
    EXPECT_EQ(installed("hello-shell")->version, "2.1.0");
    // Half the archive is about 2 MB: enough for 1 MB of changes with the catalog and headers, and
    // too little for the full download of 4 MB.
    EXPECT_LT(relay.bytesPassedOn(), static_cast<std::int64_t>(fs::file_size(archive)) / 2);
    EXPECT_EQ(fileText(dir + "/README.txt"), "two\n");
    EXPECT_EQ(runCli({"verify", "hello-shell"}).exitCode, 0);
    // Looks beside the app's folder for work folders of the flows. The underscore keeps the app's
    // own folder, hello-shell, from matching.
    for (const auto& entry : fs::directory_iterator(fs::path(dir).parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find("hello-shell_"), std::string::npos)
            << entry.path();
    }
}

TEST_F(TovikCliEndToEnd, TheWindowsFlowsAndTheCommandLineRunAtOnceAndLoseNothing) {
    publishLargeHelloShell("2.0.0");
    SlowRelay relay(server->port());
    // At 20 ms a round the 4 MB take at least 4.9 seconds, time enough for the second program to
    // start and meet the running install.
    relay.setPause(20ms);
    ASSERT_EQ(runCli({"server", QString::fromStdString(relay.url())}).exitCode, 0);
    const CatalogResponse catalog = ApiService(relay.url(), kPlatformId).fetchCatalog(std::nullopt);
    const auto app = std::find_if(catalog.apps.begin(), catalog.apps.end(),
                                  [](const CatalogApp& app) { return app.id == "hello-shell"; });
    ASSERT_NE(app, catalog.apps.end());

    // The window's record of flows installs the slow app; the command line comes meanwhile.
    RunningFlows window;
    const QFuture<void> windowInstall = window.install(*app, std::nullopt);
    // The window's install must have received bytes before the other program starts. Otherwise
    // that one could get its turn first and would have nothing to wait for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto record = window.activeFor("hello-shell");
            return record && record->started && record->progress.phase == FlowPhase::Downloading &&
                   record->progress.received > 0;
        },
        kWaitMs));
    QProcess cli;
    cli.setProgram(kCli);
    cli.setArguments({"install", "py-notes"});
    cli.setReadChannel(QProcess::StandardError);
    cli.start();
    ASSERT_TRUE(cli.waitForStarted(kWaitMs));
    std::string errors;
    // It waits for the window's install, then runs.
    const bool waited = QTest::qWaitFor(
        [&] {
            // Kept to 20 ms, because this call blocks the event loop that the window's flow
            // shares.
            cli.waitForReadyRead(20);
            errors += cli.readAllStandardError().toStdString();
            return errors.find("Py Notes: Waiting for another install…") != std::string::npos;
        },
        kWaitMs);
    EXPECT_TRUE(waited) << errors;
    // Still active when the waiting message arrived: the two really overlapped.
    EXPECT_TRUE(window.activeFor("hello-shell").has_value());
    // Waited for first, as the other program goes on once this install is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowInstall.isFinished(); }, kWaitMs));
    ASSERT_TRUE(cli.waitForFinished(kWaitMs));
    EXPECT_EQ(cli.exitCode(), 0) << errors << cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.readAllStandardOutput(), "Installed: Py Notes\n");

    // Two processes have saved into one state file. If either had written back an older copy, the
    // other's app or the relay's address would be missing.
    const AppState state = StateService().load();
    ASSERT_TRUE(state.installedApps.find("hello-shell"));
    EXPECT_EQ(state.installedApps.find("hello-shell")->version, "2.0.0");
    ASSERT_TRUE(state.installedApps.find("py-notes"));
    EXPECT_EQ(state.settings.apiBaseUrl, relay.url());
    // And the list shows both, as the window does.
    const Json list = listed();
    EXPECT_EQ(list[0]["id"], "hello-shell");
    EXPECT_EQ(list[1]["id"], "py-notes");
}

// Defined after the fixture's tests and declared before the first one that uses it.
std::string publishHelloShellFiles(TovikCliEndToEnd& test, const std::string& version,
                                   const std::map<std::string, std::string>& files) {
    return test.publishFiles("hello-shell", version, files);
}

}  // namespace

namespace {

// Every file under the folder, as (path, content).
std::vector<std::pair<std::string, std::string>> everyFile(const std::string& folder) {
    // Folders are passed over, and each file is read whole, so a secret is found wherever in a
    // file it stands.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(entry.path().string(), fileText(entry.path()));
    }
    return files;
}

}  // namespace

TEST_F(TovikCliEndToEnd, TheLogOfEveryFlowHoldsNoTokenNoKeyAndNoQuery) {
    const std::string key = keys.at("Developer");
    const std::string logs = LauncherLog::folderIn(appData.baseDir());
    // Each run of tovik starts a new file (the oldest beyond five go): the log of every run is
    // taken as it ends, with every file under the base folder.
    std::string log;
    // Keeps copies of the contents and not just the paths: a file that a later run removes or
    // overwrites is still searched at the end.
    std::vector<std::pair<std::string, std::string>> seen;
    // Collects what a run left behind and gives the run back, so that a call can stand inside an
    // assertion. It has to be called before the next run turns the log files over.
    const auto logged = [&](const CliRun& run) {
        log += fileText(logs + "/launcher.log");
        for (auto& file : everyFile(appData.baseDir())) seen.push_back(std::move(file));
        return run;
    };
    ASSERT_EQ(logged(runCli({"login"}, QByteArray::fromStdString(key + "\n"))).exitCode, 0);
    // Taken now, while the user is logged in, and searched for in the collected files at the end.
    const std::optional<std::string> token = CredentialStore::system()->read();
    ASSERT_TRUE(token.has_value());

    // Install, update, launch and uninstall, each with the token on its requests.
    ASSERT_EQ(logged(runCli({"install", "hello-shell", "py-notes"})).exitCode, 0);
    const ServerRun published = runTovikServer(
        kServer, {"publish", dataDir(), "--app", "hello-shell", "--version", "1.3.0", "--platform",
                  kPlatformId, dataDir() + "/samples/hello-shell-1.3.0.zip"});
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered("hello-shell") == "1.3.0"; }, kWaitMs));
    // --verbose: the same lines on standard error.
    const CliRun update = logged(runCli({"--verbose", "update", "hello-shell"}));
    ASSERT_EQ(update.exitCode, 0) << update.err;
    EXPECT_NE(update.err.find("Flow finished: update hello-shell"), std::string::npos)
        << update.err;
    EXPECT_NE(update.err.find("HTTP GET 127.0.0.1:"), std::string::npos) << update.err;
    // The exit status is left unchecked; what counts is the line "Launch: " in the log below.
    logged(runCli({"launch", "hello-shell"}));
    ASSERT_EQ(logged(runCli({"uninstall", "py-notes"})).exitCode, 0);
    ASSERT_EQ(logged(runCli({"uninstall", "hello-shell"})).exitCode, 0);

    // A failed download: the server's file no longer matches its digest.
    const fs::path archive =
        fs::path(dataDir()) / "apps/hello-shell/1.3.0" / kPlatformId / "hello-shell-1.3.0.zip";
    ASSERT_TRUE(fs::exists(archive));
    const auto stamp = fs::last_write_time(archive);
    std::string bytes = fileText(archive.string());
    // Both apps are uninstalled by now, so the install below has to download the archive again and
    // meets the inverted bytes.
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(archive, stamp);
    EXPECT_EQ(logged(runCli({"install", "hello-shell"})).exitCode, 1);

    // The window's self-update check, logged by this process into the same files.
    LauncherLog::Options options;
    // The same folder as the runs of tovik use, so this start turns the files over as theirs do.
    options.folder = logs;
    LauncherLog::start(options, LauncherLog::header("tovik-launcher", appData.baseDir()));
    ClientUpdateService(server->baseUrl()).checkForUpdate();
    LauncherLog::stop();
    // There is no run to pass on here. The empty one just makes the lambda collect the lines this
    // process has written.
    logged({});
    // The newest file has no number and the older ones count from 1 to 4, five in all. This test
    // alone makes eight starts, so the limit has been reached and the oldest files are gone.
    EXPECT_EQ(fs::exists(logs + "/launcher.5.log"), false);
    EXPECT_EQ(fs::exists(logs + "/launcher.4.log"), true);
    // These lines must be there. Without them the searches below, which expect to find nothing,
    // would also pass on an empty log.
    for (const char* line :
         {"Command: tovik login", "HTTP POST 127.0.0.1:", "/api/v1/auth/apikey: 200",
          "/api/v1/catalog: 200", "Flow started: install hello-shell",
          "Flow finished: install py-notes", "Flow finished: update hello-shell",
          "Flow finished: uninstall hello-shell", "Launch: ", "Flow failed: install hello-shell: ",
          "SHA256 mismatch", "Self-update check"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The request's query (platform=...) and its headers stay out.
    EXPECT_EQ(log.find("platform="), std::string::npos) << log;
    EXPECT_EQ(log.find("Authorization"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bearer"), std::string::npos) << log;

    // Not in the log, nor anywhere else under the base folder.
    for (const auto& [path, content] : seen) {
        // The failure message names the path and not the content.
        EXPECT_EQ(content.find(key), std::string::npos) << path;
        EXPECT_EQ(content.find(*token), std::string::npos) << path;
    }
    // The verbose run wrote its log lines to standard error as well, which is no file under the
    // base folder and so needs a check of its own.
    for (const std::string& secret : {key, *token}) {
        EXPECT_EQ(update.err.find(secret), std::string::npos);
    }
}

TEST_F(TovikCliEndToEnd, SeveralRunsAtOnceWriteWholeLinesIntoTheSameLog) {
    // Three installs and two lists at once: each run turns the files over at its start and
    // writes while the others do.
    const QStringList commands[] = {{"install", "hello-shell"},
                                    {"install", "py-notes"},
                                    {"list"},
                                    {"list", "--json"},
                                    {"server"}};
    // Held by pointer because a QProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QStringList& arguments : commands) {
        auto process = std::make_unique<QProcess>();
        // All are started before the first is waited for below, so that they overlap.
        process->start(kCli, arguments);
        ASSERT_TRUE(process->waitForStarted(kWaitMs));
        runs.push_back(std::move(process));
    }
    for (const auto& process : runs) {
        ASSERT_TRUE(process->waitForFinished(kWaitMs));
        // The two installs take turns, and still both must succeed.
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const std::string logs = LauncherLog::folderIn(appData.baseDir());
    std::string all;
    for (int index = 0; index < 5; ++index) {
        // A file that does not exist gives an empty text here, which the next check accepts.
        const std::string text = fileText(logs + "/" + LauncherLog::fileName(index));
        EXPECT_TRUE(text.empty() || text.back() == '\n') << index;
        all += text;
    }
    // The server command in SetUp and the five runs here make six starts, one more than the number
    // of files kept.
    EXPECT_FALSE(fs::exists(logs + "/" + LauncherLog::fileName(5)));
    // Every line is one event with its time stamp, none cut into or run together with another.
    const std::string stampText = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";
    const std::regex stamp(stampText);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end - start);
        // Counting the stamps finds both kinds of damage: two events run together give a line with
        // two, and the torn-off end of one gives a line with none.
        const std::ptrdiff_t stamps = std::distance(
            std::sregex_iterator(line.begin(), line.end(), stamp), std::sregex_iterator());
        EXPECT_TRUE(std::regex_search(line, std::regex("^" + stampText)) && stamps == 1) << line;
        ++lines;
        start = end + 1;
    }
    // Makes sure that the loop had something to check, as it passes on an empty log too.
    EXPECT_GT(lines, 20u);
    for (const char* command :
         {"Command: tovik install hello-shell", "Command: tovik install py-notes",
          "Command: tovik list --json", "Flow finished: install hello-shell",
          "Flow finished: install py-notes"}) {
        EXPECT_NE(all.find(command), std::string::npos) << command;
    }
}
