/*
 * Runs whole download, install, update and uninstall flows against a local HTTP server and
 * temporary folders, then compares the files on disk and the saved state with what each flow
 * should leave. The fixture builds an archive, serves it and describes it in a catalog record; the
 * service under test fetches, checks and unpacks it, and records it through the state service.
 * Failing and canceled flows are mostly judged by comparing the folder tree and the raw state text
 * with copies taken before the flow. The list of apps updated in this run belongs to the process
 * rather than to a fixture, so tests compare its size with an earlier reading. Parameterized
 * suites cover where the token is sent and what a cancel does in each phase.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_extractor.h"
#include "common/sha256.h"
#include "errors.h"
#include "models/catalog.h"
#include "net/api_defaults.h"
#include "services/flow_turn.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/folder_tree.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/thrown_text.h"

namespace {

using Tree = std::map<std::string, std::string>;
using Format = ArchiveBuilder::Format;

// Hashes bytes held in memory, so a test knows the expected digest without going through the file
// the service wrote. It also gives the failing cases a digest that matches their bytes, which
// makes sure that something other than the digest check stops them.
std::string digestOf(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// Retries as in production, but with backoffs of milliseconds: a failure that is tried again
// five times still ends at once.
DownloadRetryPolicy quickRetries() {
    DownloadRetryPolicy policy;
    policy.backoffBase = std::chrono::milliseconds(1);
    return policy;
}

class InstallServiceTest : public ::testing::Test {
protected:
    // The order of these members matters: states is built from credentials, so credentials has to
    // be declared first. Both are made anew for each test, as are the folders and the server, and
    // only process-wide data such as the session list carries over.
    ScopedAppDataDir appData;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    StateService states{credentials};
    TestServer server;
    TempDir work;

    // The test server is the launcher's API server: the token goes to it.
    void SetUp() override {
        // Loads and changes the state instead of saving a fresh one, so every other setting keeps
        // its default. From here on a state file exists, which is why tests can read its text
        // before their first flow.
        AppState state = states.load();
        state.settings.apiBaseUrl = server.baseUrl();
        states.save(state);
    }

    // These two give the default folders, whatever the settings say. A test that sets
    // installRootDir has to spell out its own path, as the move to a new install root does.
    // Neither call creates the folder.
    std::string installRoot() const { return appData.baseDir() + "/apps"; }
    std::string downloads() const { return appData.baseDir() + "/downloads"; }
    std::string stateText() const { return readBytes(appData.stateFile()); }

    // An archive built from (name, content) files, served at /files/<assetName>.
    std::string serveArchive(const std::string& assetName, const Tree& files,
                             Format format = Format::Zip) {
        const std::string path = work.file("served/" + assetName);
        std::filesystem::create_directories(work.file("served"));
        {
            // The inner scope ends the builder before the path is served or, in servedApp, hashed.
            // With the builder still open, the digest could be taken of an unfinished archive. The
            // files come from a map, so they are added in name order and not in the order the test
            // wrote them.
            ArchiveBuilder builder(path, format);
            for (const auto& [name, content] : files) builder.file(name, content);
        }
        server.on("GET", "/files/" + assetName, TestResponse::file(path));
        return path;
    }

    // The record names bin/app.exe and the working folder bin whatever the archive holds. Many
    // tests install archives without them and still expect success, so an install does not depend
    // on the entry file being there. The display name "App " plus the id is what the error
    // messages quote.
    CatalogApp app(const std::string& id, const std::string& assetName,
                   const std::optional<std::string>& sha256, const std::string& version = "1.0.0") {
        Json json = {
            {"id", id},
            {"name", "App " + id},
            {"latest", {{"version", version}}},
            {"install",
             {{"workingDir", "bin"}, {"args", {"--flag", "x y"}}, {"executable", "bin/app.exe"}}},
            {"launch", {{"type", "executable"}, {"entry", "bin/app.exe"}}},
            {"asset", {{"name", assetName}, {"downloadUrl", server.url("/files/" + assetName)}}},
        };
        // Without a digest the key is left out altogether. That is a different input from an empty
        // string, and the tests of missing digests try both.
        if (sha256) json["asset"]["sha256"] = *sha256;
        return CatalogApp::fromJson(json);
    }

    // An application served and described with the right digest.
    CatalogApp servedApp(const std::string& id, const Tree& files,
                         const std::string& version = "1.0.0") {
        // The version is part of the asset name, so demo 1.0.0 and demo 2.0 are served side by
        // side as demo-1.0.0.zip and demo-2.0.zip. A second call with the same id and version
        // writes the same file again, after which a record made earlier carries the digest of the
        // old bytes.
        const std::string assetName = id + "-" + version + ".zip";
        const std::string archive = serveArchive(assetName, files);
        return app(id, assetName, Sha256::ofFile(archive), version);
    }

    // Only these names sit in the install root: no temporary or staging folder.
    void expectInstallRootHolds(const std::set<std::string>& names) const {
        // Compares the full set of names, files as well as folders, so a leftover staging folder
        // fails the test just as a missing app does. After an update the names therefore have to
        // include the .previous folder and its .json file.
        std::set<std::string> actual;
        for (const auto& [name, isFolder] : folderListing(installRoot())) actual.insert(name);
        EXPECT_EQ(actual, names);
    }
};

// --- download and digest -----------------------------------------------------------------

TEST_F(InstallServiceTest, DownloadStreamsTheBodyToTheDestinationWithTheToken) {
    // Three MiB and five bytes is no round multiple of a usual buffer size, so the last piece is a
    // short one. Losing or padding that piece would change both the content and the digest.
    const std::string body(3 * 1024 * 1024 + 5, 'b');
    server.on("GET", "/file", TestResponse::text(200, body, "application/octet-stream"));
    std::filesystem::create_directories(downloads());
    writeBytes(downloads() + "/x.zip", "older content");

    InstallService service(states, std::string("tok en"));
    const std::string digest = service.downloadToFile(server.url("/file"), downloads() + "/x.zip");

    EXPECT_EQ(readBytes(downloads() + "/x.zip"), body);
    EXPECT_EQ(digest, digestOf(body));
    // The body is collected under this name beside the destination, and a finished download must
    // not leave it there. The test of a dropped connection shows the other outcome, where the file
    // remains.
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/download.tmp"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok en");
}

TEST_F(InstallServiceTest, NoAuthorizationWithoutAToken) {
    server.on("GET", "/file", TestResponse::text(200, "body"));
    std::filesystem::create_directories(downloads());
    // An empty token counts as no token. Sending it would produce a header with "Bearer " and
    // nothing after it.
    for (const std::optional<std::string>& token :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        InstallService(states, token).downloadToFile(server.url("/file"), downloads() + "/f");
    }
    for (const TestRequest& request : server.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value());
    }
}

// The token goes to the API server's own origin only: an archive the catalog places on another
// host, port or scheme (a CDN, a mirror, the server over plain http) is fetched without it.
struct TokenRoute {
    // One case of the token rule. The URLs are functions because the servers' ports are known only
    // once the servers run, which is long after the table of cases has been built.
    const char* name;
    // Given the API server and a second one: the state's API base URL and the archive's URL.
    std::function<std::string(const TestServer& api, const TestServer& other)> apiBaseUrl;
    std::function<std::string(const TestServer& api, const TestServer& other)> archiveUrl;
    bool tokenSent;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const TokenRoute& route, std::ostream* out) { *out << route.name; }

class TokenRouteTest : public InstallServiceTest,
                       public ::testing::WithParamInterface<TokenRoute> {};

// Installs one archive under the route's pair of URLs. Both servers offer the same file, so the
// install succeeds wherever the request goes and the header is the only thing that differs between
// the cases.
TEST_P(TokenRouteTest, TheTokenGoesOnlyToTheApiOrigin) {
    TestServer other;
    const TokenRoute& route = GetParam();
    AppState state = states.load();
    state.settings.apiBaseUrl = route.apiBaseUrl(server, other);
    states.save(state);
    const std::string archive = serveArchive("tool.zip", {{"bin/app.exe", "program"}});
    other.on("GET", "/files/tool.zip", TestResponse::file(archive));
    CatalogApp tool = app("tool", "tool.zip", Sha256::ofFile(archive));
    // The record was built with a URL on the API server; the route's URL replaces it here, while
    // the digest stays right because both servers send the same bytes.
    tool.asset.downloadUrl = route.archiveUrl(server, other);

    InstallService(states, std::string("secret-token")).installApp(tool);

    // The requests of both servers are put together, so the size check proves that one request was
    // made in total, wherever it went. The value "(none)" lets a missing header be compared as
    // text.
    std::vector<TestRequest> downloads = server.requests();
    const std::vector<TestRequest> elsewhere = other.requests();
    downloads.insert(downloads.end(), elsewhere.begin(), elsewhere.end());
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("Authorization").value_or("(none)"),
              route.tokenSent ? "Bearer secret-token" : "(none)");
    EXPECT_EQ(readBytes(installRoot() + "/tool/bin/app.exe"), "program");
}

std::string hostPort(const std::string& host, const TestServer& server) {
    return host + ":" + std::to_string(server.port());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, TokenRouteTest,
    ::testing::Values(
        TokenRoute{"OnTheApiServer", [](auto& api, auto&) { return api.baseUrl(); },
                   [](auto& api, auto&) { return api.url("/files/tool.zip"); }, true},
        TokenRoute{"OnTheApiServerWrittenOtherwise",
                   [](auto& api, auto&) { return "HTTP://" + hostPort("127.0.0.1", api) + "/"; },
                   [](auto& api, auto&) { return api.url("/files/tool.zip"); }, true},
        TokenRoute{"OnAnotherPort", [](auto& api, auto&) { return api.baseUrl(); },
                   [](auto&, auto& other) { return other.url("/files/tool.zip"); }, false},
        TokenRoute{"OnAnotherHostName", [](auto& api, auto&) { return api.baseUrl(); },
                   [](auto& api, auto&) {
                       // This request reaches the same server as the API address does, but under
                       // another host name. Names are compared, not the addresses they resolve to,
                       // so the token stays out.
                       return "http://" + hostPort("localhost", api) + "/files/tool.zip";
                   },
                   false},
        // The same host and port, but the user's server is https: plain http gets no token.
        TokenRoute{"OverAnotherScheme",
                   [](auto& api, auto&) { return "https://" + hostPort("127.0.0.1", api); },
                   [](auto& api, auto&) { return api.url("/files/tool.zip"); }, false}),
    [](const ::testing::TestParamInfo<TokenRoute>& info) { return std::string(info.param.name); });

TEST_F(InstallServiceTest, DownloadFollowsUpToFiveRedirects) {
    server.on("GET", "/file", TestResponse::text(200, "the file"));
    // Builds a chain that counts down: hop6 leads to hop5, and so on to hop1, which leads to the
    // file. Starting at hop5 takes exactly five redirects and is allowed; starting at hop6 takes
    // six and fails before the file is reached.
    for (int i = 1; i <= 6; ++i) {
        const std::string next = i == 1 ? "/file" : "/hop" + std::to_string(i - 1);
        server.on("GET", "/hop" + std::to_string(i), TestResponse::redirect(server.url(next)));
    }
    std::filesystem::create_directories(downloads());
    InstallService service(states, std::nullopt);
    service.downloadToFile(server.url("/hop5"), downloads() + "/f");
    EXPECT_EQ(readBytes(downloads() + "/f"), "the file");
    EXPECT_THROW(service.downloadToFile(server.url("/hop6"), downloads() + "/g"), HttpError);
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/g"));
}

TEST_F(InstallServiceTest, AStatusOtherThan200TouchesNothing) {
    std::filesystem::create_directories(downloads());
    writeBytes(downloads() + "/x.zip", "older content");
    // The success codes 201 and 204 are refused just like 404 and 500, since only a 200 carries
    // the whole file. The error page must end up neither in the destination nor in the temporary
    // file.
    for (const int status : {404, 204, 201, 500}) {
        server.on("GET", "/file", TestResponse::text(status, status == 204 ? "" : "error page"));
        InstallService service(states, std::nullopt, quickRetries());
        EXPECT_EQ(thrownText(
                      [&] { service.downloadToFile(server.url("/file"), downloads() + "/x.zip"); }),
                  "Download failed: " + std::to_string(status));
        EXPECT_EQ(readBytes(downloads() + "/x.zip"), "older content");
        EXPECT_FALSE(std::filesystem::exists(downloads() + "/download.tmp"));
    }
}

TEST_F(InstallServiceTest, ADroppedConnectionLeavesTheDestinationAlone) {
    // The server announces 1 MiB and closes the connection after 300 KiB. The route stays as it
    // is, so every further attempt is cut short too and the download has to give up in the end.
    TestResponse response = TestResponse::text(200, std::string(1024 * 1024, 'd'));
    response.dropAfter = 300 * 1024;
    server.on("GET", "/file", response);
    std::filesystem::create_directories(downloads());
    writeBytes(downloads() + "/x.zip", "older content");

    InstallService service(states, std::nullopt, quickRetries());
    EXPECT_THROW(service.downloadToFile(server.url("/file"), downloads() + "/x.zip"), HttpError);
    EXPECT_EQ(readBytes(downloads() + "/x.zip"), "older content");
    // The bytes that did arrive stay in the temporary file after a lost connection. A refused
    // status, by contrast, leaves no such file, and neither does a cancel.
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/download.tmp"));
}

TEST_F(InstallServiceTest, DownloadFailuresOfTheHostAndTheDisk) {
    InstallService service(states, std::nullopt);
    // Nothing listens on port 1 of the loopback interface.
    EXPECT_THROW(service.downloadToFile("http://127.0.0.1:1/file", work.file("f")), HttpError);
    EXPECT_THROW(service.downloadToFile("not a url", work.file("f")), HttpError);
    server.on("GET", "/file", TestResponse::text(200, "body"));
    // downloadToFile does not create the folder of its destination. Callers have to do that first,
    // as the other tests do for the downloads folder; here the missing folder is reported as a
    // file system error, not an HTTP one.
    EXPECT_THROW(service.downloadToFile(server.url("/file"), work.file("missing/f")),
                 FileSystemError);
    EXPECT_TRUE(folderListing(work.path()).empty());
}

TEST_F(InstallServiceTest, ProgressReportsBytesAndTheAnnouncedSize) {
    const std::size_t size = 2 * 1024 * 1024 + 77;
    server.on("GET", "/file", TestResponse::text(200, std::string(size, 'p')));
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> reports;
    InstallService service(states, std::nullopt);
    service.downloadToFile(server.url("/file"), work.file("f"), [&](const FlowProgress& progress) {
        EXPECT_EQ(progress.phase, FlowPhase::Downloading);
        reports.emplace_back(progress.received, progress.total);
    });
    // At least three reports means one at zero, one or more on the way and one at the end. Each
    // must be greater than the one before, so the final size may not be reported twice, and each
    // must carry the announced total.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, static_cast<std::int64_t>(size));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, static_cast<std::int64_t>(size));
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
}

TEST_F(InstallServiceTest, VerifySha256) {
    work.write("file", "abc");
    // The well-known SHA-256 of "abc", written out so that the hashing is checked against a value
    // that does not come from the code under test.
    const std::string actual = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(InstallService::sha256OfFile(work.file("file")), actual);

    std::string upper = actual;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char before the call.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NO_THROW(InstallService::verifySha256(work.file("file"), actual));
    EXPECT_NO_THROW(InstallService::verifySha256(work.file("file"), "  " + upper + "\t\n"));

    for (const std::optional<std::string>& missing :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("  \t ")}) {
        // The file is not read: a missing file gives the same message.
        EXPECT_EQ(thrownText([&] { InstallService::verifySha256(work.file("none"), missing); }),
                  "SHA256 is missing for this asset; cannot verify.");
    }
    // The first value differs from the right digest in its last digit only: the real one ends in
    // "ad", this one in "A0". The others show that a prefix, a file name after the digest or a
    // 65th digit is not cut away. The message quotes the expected text exactly as given, with its
    // spaces and letter case.
    for (const std::string& wrong :
         {" " + upper.substr(0, 63) + "0 ", "sha256:" + actual, actual + " file", actual + "0"}) {
        EXPECT_EQ(thrownText([&] { InstallService::verifySha256(work.file("file"), wrong); }),
                  "SHA256 mismatch: expected " + wrong + ", got " + actual);
    }
}

// --- install -------------------------------------------------------------------------------

TEST_F(InstallServiceTest, EmptyFolderSettingsMeanTheDefaultFolders) {
    // A document written by hand or by an older version, with "" for both folders.
    AppState state = states.load();
    StateSettings settings = state.settings;
    settings.installRootDir = "";
    settings.downloadsDir = "";
    states.save(state.copyWith(settings));

    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"readme.txt", "hi"}}));

    EXPECT_EQ(folderTree(installRoot() + "/demo"), (Tree{{"readme.txt", "hi"}}));
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/demo-1.0.0.zip"));
    EXPECT_EQ(states.load().installedApps.find("demo")->installDir,
              nativePath(installRoot() + "/demo"));
    // The default is worked out when it is needed and not written back, so the setting remains
    // empty. The uninstall below has to arrive at the same folders from that empty setting.
    EXPECT_EQ(states.load().settings.installRootDir, "");

    InstallService(states, std::nullopt).uninstallApp("demo");
    EXPECT_FALSE(std::filesystem::exists(installRoot() + "/demo"));
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/demo-1.0.0.zip"));
}

TEST_F(InstallServiceTest, InstallUnpacksAndRecordsTheEntry) {
    const CatalogApp demo = servedApp("demo", {{"bin/app.exe", "program"}, {"readme.txt", "hi"}});
    // The token lives in the credential store and not in this test's state object. Reading it back
    // through the loaded state at the end shows that recording an app leaves the login alone.
    credentials->write("session-token");
    // The list is shared by the whole test process, so it may already hold ids from earlier tests.
    // Only its growth and its last element can be checked.
    const std::size_t sessionBefore = InstallService::sessionUpdatedIds().size();

    InstallService(states, std::nullopt).installApp(demo);

    EXPECT_EQ(folderTree(installRoot() + "/demo"),
              (Tree{{"bin/", ""}, {"bin/app.exe", "program"}, {"readme.txt", "hi"}}));
    expectInstallRootHolds({"demo"});
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/demo-1.0.0.zip"));
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/download.tmp"));

    const AppState state = states.load();
    ASSERT_EQ(state.installedApps.size(), 1u);
    // The entry is a reference into state, which therefore has to stay alive and unchanged while
    // the entry is in use.
    const InstalledAppEntry& entry = *state.installedApps.find("demo");
    EXPECT_TRUE(entry.installed);
    EXPECT_EQ(entry.version, "1.0.0");
    EXPECT_EQ(entry.installDir, nativePath(installRoot() + "/demo"));
    EXPECT_EQ(entry.platform, kPlatformId);
    EXPECT_EQ(entry.launch, (CatalogLaunch{"executable", "bin/app.exe"}));
    EXPECT_EQ(entry.executable, "bin/app.exe");
    EXPECT_EQ(entry.workingDir, "bin");
    EXPECT_EQ(entry.args, (std::vector<std::string>{"--flag", "x y"}));
    EXPECT_TRUE(
        std::regex_match(entry.installedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_TRUE(entry.updatedThisSession);
    EXPECT_FALSE(entry.lastLaunchAt.has_value());
    // The file keeps an empty list; the run's list is kept in memory.
    EXPECT_TRUE(state.session.updatedAppIds.empty());
    const std::vector<std::string> session = InstallService::sessionUpdatedIds();
    ASSERT_EQ(session.size(), sessionBefore + 1);
    EXPECT_EQ(session.back(), "demo");
    // The rest of the state is as it was.
    EXPECT_EQ(state.auth.jwt, "session-token");
}

TEST_F(InstallServiceTest, InstallingAgainReplacesTheFolderAndTheEntryInPlace) {
    const CatalogApp first = servedApp("demo", {{"old.txt", "old"}});
    InstallService(states, std::nullopt).installApp(servedApp("other", {{"o.txt", "o"}}));
    InstallService(states, std::nullopt).installApp(first);
    AppState state = states.load();
    // Gives the entry a launch time and an install time far in the past. Two installs within the
    // same second would otherwise have equal times, and the test could not tell a new time from a
    // kept one. A repeated install starts the history afresh, whereas an update keeps it.
    InstalledAppEntry launched = *state.installedApps.find("demo");
    launched.lastLaunchAt = "2024-01-01T00:00:00Z";
    launched.installedAt = "2000-01-01T00:00:00Z";
    states.save(
        state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("demo", launched)));
    const std::size_t sessionBefore = InstallService::sessionUpdatedIds().size();

    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"new.txt", "new"}}, "2.0"));

    EXPECT_EQ(folderTree(installRoot() + "/demo"), (Tree{{"new.txt", "new"}}));
    state = states.load();
    ASSERT_EQ(state.installedApps.items().size(), 2u);
    EXPECT_EQ(state.installedApps.items()[1].first, "demo");
    const InstalledAppEntry& entry = *state.installedApps.find("demo");
    EXPECT_EQ(entry.version, "2.0");
    EXPECT_NE(entry.installedAt, "2000-01-01T00:00:00Z");
    EXPECT_FALSE(entry.lastLaunchAt.has_value());
    EXPECT_EQ(InstallService::sessionUpdatedIds().size(), sessionBefore + 1);
    // Installing over an existing app replaces its folder without keeping the old one: no
    // demo.previous appears here, unlike after an update.
    expectInstallRootHolds({"demo", "other"});
}

TEST_F(InstallServiceTest, CatalogValuesAreCheckedBeforeAnythingIsTouched) {
    const std::string before = stateText();
    struct Case {
        // One rejected record. An empty message means that only the type of the exception is
        // checked.
        CatalogApp app;
        std::string message;
    };
    std::vector<Case> cases;
    for (const std::optional<std::string>& sha :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("   ")}) {
        cases.push_back({app("demo", "demo.zip", sha),
                         "SHA256 is missing for App demo; cannot verify download."});
    }
    // Ids become folder names below the install root, so anything that could name another folder
    // is refused: separators of both platforms, dot names and drive prefixes. The digest "00" is
    // not blank, which keeps the check for a missing digest from answering first.
    for (const std::string id : {"", ".", "..", "a/b", "a\\b", "C:", "a:b", "../x"}) {
        cases.push_back({app(id, "demo.zip", "00"), ""});
    }
    // Names Windows would read as a device or as another name.
    const std::vector<std::pair<std::string, std::string>> notPortable = {
        {"aux", "a reserved device name on Windows"},
        {"Con.app", "a reserved device name on Windows"},
        {"demo.", "a trailing dot or space"},
        {"a?b", "the character ?"},
    };
    // Each of these names is tried once as an application id and once as an archive name, because
    // both end up as names on disk. "Con.app" shows that a device name is recognized in any letter
    // case and with an extension.
    for (const auto& [name, problem] : notPortable) {
        cases.push_back({app(name, "demo.zip", "00"), "Invalid application id \"" + name + "\" (" +
                                                          problem + "); cannot install."});
        cases.push_back({app("demo", name, "00"), ""});
    }
    cases.push_back({app("demo", "nul.zip", "00"),
                     "Invalid archive name \"nul.zip\" (a reserved device name on Windows); "
                     "cannot install."});
    // The last two would overwrite the downloads folder's index of archives.
    for (const std::string name : {"", ".", "..", "sub/demo.zip", "..\\demo.zip", "C:demo.zip",
                                   "archives.json", "Archives.JSON"}) {
        cases.push_back({app("demo", name, "00"), ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + c.app.id + ", asset " + c.app.asset.name);
        // No app is installed here, yet the update has to give the same message as the install.
        // The catalog values are therefore checked before the question of whether the app is
        // installed at all.
        for (const bool update : {false, true}) {
            InstallService service(states, std::nullopt);
            try {
                update ? service.updateApp(c.app) : service.installApp(c.app);
                ADD_FAILURE() << "no error";
            } catch (const InstallException& error) {
                if (!c.message.empty()) {
                    EXPECT_EQ(std::string(error.what()), c.message);
                }
            }
        }
    }
    // Neither folder may even have been created, so the checks have to run before the flow
    // prepares its folders and before the first request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(stateText(), before);
    EXPECT_FALSE(std::filesystem::exists(downloads()));
    EXPECT_FALSE(std::filesystem::exists(installRoot()));
}

TEST_F(InstallServiceTest, ArgumentsThatAreNotTextFailBeforeTheDownload) {
    // Reading the record accepts the number 42 among the arguments, and the error comes only when
    // the app is installed. Had it come after the download, an archive would have been fetched for
    // a record that can never be stored.
    CatalogApp bad = CatalogApp::fromJson(Json{
        {"id", "demo"},
        {"install", {{"args", {"ok", 42}}}},
        {"asset", {{"name", "demo.zip"}, {"sha256", "00"}, {"downloadUrl", server.url("/x")}}},
    });
    EXPECT_THROW(InstallService(states, std::nullopt).installApp(bad), JsonTypeError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InstallServiceTest, BadInputLeavesTheInstalledAppAndTheStateAlone) {
    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"good.txt", "good"}}));
    const Tree installed = folderTree(installRoot() + "/demo");
    const std::string before = stateText();

    struct Case {
        std::string label;
        // A function and not a ready record, because cases share names on the server. All the
        // unsafe entries use just two archives, one for each format, so each archive has to be
        // built right before its own case runs.
        std::function<CatalogApp()> prepare;
        // The start of the error's text; transport and reader errors keep their own text.
        std::string expected;
    };
    // Serves bytes that are no valid archive together with their correct digest. The digest check
    // passes, and the failure has to come from the code that reads the archive.
    const auto servedBytes = [&](const std::string& assetName, const std::string& bytes) {
        writeBytes(work.file("served/" + assetName), bytes);
        server.on("GET", "/files/" + assetName,
                  TestResponse::file(work.file("served/" + assetName)));
        return app("demo", assetName, digestOf(bytes), "9");
    };
    const auto crafted = [&](const std::string& entryName, Format format) {
        const std::string assetName = "crafted" + formatSuffix(format);
        const std::string path = work.file("served/" + assetName);
        // A harmless entry comes before the unsafe one, so an extractor that checks names as it
        // goes has already written a file when it stops. That file must not show up in the
        // installed app or be left behind in the install root.
        ArchiveBuilder(path, format).file("fine.txt", "fine").file(entryName, "bad").close();
        server.on("GET", "/files/" + assetName, TestResponse::file(path));
        return app("demo", assetName, Sha256::ofFile(path), "9");
    };
    const std::string wrongDigest(64, 'a');
    std::vector<Case> cases = {
        {"digest mismatch",
         [&] {
             serveArchive("demo.zip", {{"new.txt", "new"}});
             return app("demo", "demo.zip", wrongDigest, "9");
         },
         "SHA256 mismatch: expected " + wrongDigest + ", got "},
        {"404", [&] { return app("demo", "nothing-here.zip", wrongDigest, "9"); },
         "Download failed: 404"},
        {"204",
         [&] {
             // The digest given below matches an empty body, so only the status can make this case
             // fail.
             server.on("GET", "/files/empty.zip", TestResponse::text(204, ""));
             return app("demo", "empty.zip", digestOf(""), "9");
         },
         "Download failed: 204"},
        {"truncated body",
         [&] {
             TestResponse response = TestResponse::text(200, std::string(200000, 'z'));
             response.dropAfter = 1000;
             server.on("GET", "/files/cut.zip", response);
             return app("demo", "cut.zip", digestOf(std::string(200000, 'z')), "9");
         },
         ""},
        {"refused connection",
         [&] {
             CatalogApp a = app("demo", "demo.zip", wrongDigest, "9");
             a.asset.downloadUrl = "http://127.0.0.1:1/demo.zip";
             return a;
         },
         ""},
        {"damaged zip", [&] { return servedBytes("damaged.zip", "PK\x03\x04 not really a zip"); },
         ""},
        {"damaged gzip", [&] { return servedBytes("damaged.tar.gz", "\x1f\x8b\x08 broken"); }, ""},
        {"unsupported format", [&] { return servedBytes("demo.rar", "Rar!"); },
         "Unsupported archive format: demo.rar"},
    };
    // Covers climbing out with either separator, also from inside a subfolder, absolute paths,
    // drive paths with and without a slash, a network share and a colon within a name. They are
    // refused on every platform, not just on the one where they have a meaning.
    for (const std::string name : {"../x", "..\\x", "a/../../x", "/x", "\\x", "C:/x", "C:x",
                                   "\\\\server\\share\\x", "a:b"}) {
        for (const Format format : {Format::Zip, Format::TarGz}) {
            // The lambda copies name and format because it runs in the loop below, when these loop
            // variables are gone. References to them would dangle.
            cases.push_back({"entry " + name + formatSuffix(format),
                             [=] { return crafted(name, format); },
                             "Archive entry has an unsafe name: "});
        }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CatalogApp bad = c.prepare();
        for (const bool update : {false, true}) {
            InstallService service(states, std::nullopt, quickRetries());
            const std::string message =
                thrownText([&] { update ? service.updateApp(bad) : service.installApp(bad); });
            EXPECT_NE(message, "(no error)");
            // rfind with position 0 looks at the start of the text only, so this reads as "begins
            // with". An empty expected text fits every message, and for those cases the check
            // against "(no error)" above is what proves a failure.
            EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
            EXPECT_EQ(folderTree(installRoot() + "/demo"), installed);
            expectInstallRootHolds({"demo"});
            EXPECT_EQ(stateText(), before);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/x"));
    EXPECT_TRUE(folderTree(work.file("outside")).empty());
}

TEST_F(InstallServiceTest, ADigestMismatchKeepsTheArchiveButInstallsNothing) {
    serveArchive("demo.zip", {{"a.txt", "a"}});
    // The digest is wrong but well formed apart from the spaces around it. The message must repeat
    // it untouched, although spaces and letter case play no part in the comparison.
    const std::string wrong = " " + std::string(64, 'A') + " ";
    EXPECT_EQ(thrownText([&] {
                  InstallService(states, std::nullopt).installApp(app("demo", "demo.zip", wrong));
              }),
              "SHA256 mismatch: expected " + wrong + ", got " +
                  Sha256::ofFile(work.file("served/demo.zip")));
    // The archive already has its final name when the digest is checked, so it stays in the
    // downloads folder after a mismatch. Only the steps after the check, unpacking and recording,
    // are left out.
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/demo.zip"));
    expectInstallRootHolds({});
    EXPECT_TRUE(states.load().installedApps.empty());
}

TEST_F(InstallServiceTest, AFullDiskFailsTheInstallCleanly) {
    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"good.txt", "good"}}));
    const Tree installed = folderTree(installRoot() + "/demo");
    const std::string before = stateText();
    // Too big to download, then small enough to download but too big to unpack.
    const CatalogApp tooBig = servedApp("demo", {{"big.bin", noise(3 * 1024 * 1024)}}, "2");
    const CatalogApp unpacksTooBig = [&] {
        const std::string path = work.file("served/stored.tar.gz");
        ArchiveBuilder(path, Format::TarGz)
            .file("zeros.bin", std::string(3 * 1024 * 1024, '\0'))
            .close();
        server.on("GET", "/files/stored.tar.gz", TestResponse::file(path));
        return app("demo", "stored.tar.gz", Sha256::ofFile(path), "3");
    }();
    // The file named in the message tells which step failed: demo.part is the unfinished download,
    // named after the app's id, and zeros.bin is the entry being unpacked.
    for (const auto& [bad, failingFile] :
         {std::pair{tooBig, "demo.part"}, std::pair{unpacksTooBig, "zeros.bin"}}) {
        SCOPED_TRACE(bad.asset.name);
        // A limit of 1 MiB on the size of a file stands in for the full disk. It holds until the
        // end of each round and is then lifted again.
        ScopedFileSizeLimit limit(1024 * 1024);
        try {
            InstallService(states, std::nullopt).installApp(bad);
            ADD_FAILURE() << "no error";
        } catch (const FileSystemError& error) {
            EXPECT_NE(std::string(error.what()).find(failingFile), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(folderTree(installRoot() + "/demo"), installed);
        expectInstallRootHolds({"demo"});
        EXPECT_EQ(stateText(), before);
    }
}

TEST_F(InstallServiceTest, AnUnwritableInstallRootFailsCleanly) {
    AppState state = states.load();
    // A folder cannot be created below a regular file, whoever runs the test. Taking away write
    // permission would not stop a test that runs as root.
    writeBytes(work.file("a-file"), "not a folder");
    state.settings.installRootDir = work.file("a-file") + "/apps";
    states.save(state);
    const std::string before = stateText();
    const CatalogApp demo = servedApp("demo", {{"a.txt", "a"}});
    EXPECT_THROW(InstallService(states, std::nullopt).installApp(demo), FileSystemError);
    EXPECT_EQ(stateText(), before);
    EXPECT_EQ(readBytes(work.file("a-file")), "not a folder");
}

TEST_F(InstallServiceTest, AStateSavedDuringTheDownloadIsKept) {
    const std::string archive = serveArchive("demo.zip", {{"a.txt", "a"}});
    // The server answers only after another part of the launcher has logged in.
    server.on("GET", "/files/demo.zip", [&](const TestRequest&) {
        StateService other(credentials);
        AppState state = other.load();
        StateAuth auth;
        auth.jwt = "new-token";
        auth.role = "Admin";
        other.save(state.copyWith(std::nullopt, auth));
        return TestResponse::file(archive);
    });
    InstallService(states, std::nullopt)
        .installApp(app("demo", "demo.zip", Sha256::ofFile(archive)));
    const AppState state = states.load();
    EXPECT_EQ(state.auth.role, "Admin");
    EXPECT_EQ(state.auth.jwt, "new-token");
    EXPECT_NE(state.installedApps.find("demo"), nullptr);
}

TEST_F(InstallServiceTest, FlowsFromSeveralThreadsRunOneAtATime) {
    InstallService(states, std::nullopt).installApp(servedApp("two", {{"a.txt", "a"}}));
    const CatalogApp one = servedApp("one", {{"data.bin", "data"}});
    const CatalogApp three = servedApp("three", {{"b.txt", "b"}});

    // While the install of "one" is downloading, an uninstall and another install are started
    // from other threads; neither may begin before it ends.
    std::atomic<int> othersDone{0};
    std::optional<bool> twoUntouchedMeanwhile;
    std::vector<std::thread> others;
    InstallService(states, std::nullopt).installApp(one, [&](const FlowProgress& progress) {
        // Acts once, on the first report with bytes in it. The install is then certainly holding
        // its turn, and later reports find the list of threads filled and return.
        if (progress.phase != FlowPhase::Downloading || progress.received == 0 || !others.empty()) {
            return;
        }
        others.emplace_back([&] {
            InstallService(states, std::nullopt).uninstallApp("two");
            ++othersDone;
        });
        others.emplace_back([&] {
            InstallService(states, std::nullopt).installApp(three);
            ++othersDone;
        });
        // Gives both threads time to begin, so that a flow not kept waiting would have finished or
        // removed the folder of "two" by the time of the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        twoUntouchedMeanwhile =
            othersDone.load() == 0 && std::filesystem::exists(installRoot() + "/two/a.txt");
    });
    // The threads can be joined only after the install has returned. Waiting for them inside the
    // callback would never end, because both need the turn that the install still holds.
    for (std::thread& thread : others) thread.join();

    // The value is an optional, so this also fails if the callback never got as far as the check.
    EXPECT_EQ(twoUntouchedMeanwhile, true);
    EXPECT_EQ(othersDone.load(), 2);
    const AppState state = states.load();
    EXPECT_TRUE(state.installedApps.find("one")->installed);
    EXPECT_FALSE(state.installedApps.find("two")->installed);
    EXPECT_TRUE(state.installedApps.find("three")->installed);
    expectInstallRootHolds({"one", "three"});
}

// --- update ----------------------------------------------------------------------------------

TEST_F(InstallServiceTest, UpdateReplacesTheFolderAndKeepsTheEntrysHistory) {
    InstallService(states, std::nullopt)
        .installApp(servedApp("demo", {{"old.txt", "old"}, {"shared.txt", "v1"}}));
    AppState state = states.load();
    InstalledAppEntry old = *state.installedApps.find("demo");
    // Plants values that an install would never write today. After the update the install time,
    // the launch time and even the foreign platform must still be there, while version, launch,
    // arguments and folder come from the new record.
    old.installedAt = "2020-01-01T00:00:00Z";
    old.lastLaunchAt = "2021-01-01T00:00:00Z";
    old.platform = "other-platform";
    states.save(state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("demo", old)));
    const std::size_t sessionBefore = InstallService::sessionUpdatedIds().size();

    // This record has no executable and no working folder, which the installed entry does have.
    // The update must clear both and not let the old values shine through.
    Json json = {
        {"id", "demo"},
        {"latest", {{"version", "2.0"}}},
        {"install", {{"args", {"--v2"}}}},
        {"launch", {{"type", "python"}, {"entry", "main.py"}}},
        {"asset", {{"name", "demo-2.zip"}, {"downloadUrl", server.url("/files/demo-2.zip")}}},
    };
    json["asset"]["sha256"] =
        Sha256::ofFile(serveArchive("demo-2.zip", {{"main.py", "print()"}, {"shared.txt", "v2"}}));
    InstallService(states, std::nullopt).updateApp(CatalogApp::fromJson(json));

    EXPECT_EQ(folderTree(installRoot() + "/demo"),
              (Tree{{"main.py", "print()"}, {"shared.txt", "v2"}}));
    // The replaced version is kept beside it until the next update.
    expectInstallRootHolds({"demo", "demo.previous", "demo.previous.json"});
    EXPECT_EQ(folderTree(installRoot() + "/demo.previous"),
              (Tree{{"old.txt", "old"}, {"shared.txt", "v1"}}));
    const AppState updated = states.load();
    const InstalledAppEntry& entry = *updated.installedApps.find("demo");
    EXPECT_TRUE(entry.installed);
    EXPECT_EQ(entry.version, "2.0");
    EXPECT_EQ(entry.installDir, nativePath(installRoot() + "/demo"));
    EXPECT_EQ(entry.launch, (CatalogLaunch{"python", "main.py"}));
    EXPECT_FALSE(entry.executable.has_value());
    EXPECT_FALSE(entry.workingDir.has_value());
    EXPECT_EQ(entry.args, (std::vector<std::string>{"--v2"}));
    EXPECT_EQ(entry.installedAt, "2020-01-01T00:00:00Z");
    EXPECT_EQ(entry.lastLaunchAt, "2021-01-01T00:00:00Z");
    EXPECT_EQ(entry.platform, "other-platform");
    EXPECT_TRUE(entry.updatedThisSession);
    EXPECT_EQ(InstallService::sessionUpdatedIds().size(), sessionBefore + 1);
}

TEST_F(InstallServiceTest, OnlyAnInstalledAppCanBeUpdated) {
    InstallService(states, std::nullopt).installApp(servedApp("gone", {{"a.txt", "a"}}));
    InstallService(states, std::nullopt).uninstallApp("gone");
    server.clearRequests();
    const std::string before = stateText();
    // "never" has no entry at all, while "gone" has one that is marked as not installed. Both
    // count as not installed and give the same message.
    for (const std::string id : {"never", "gone"}) {
        const CatalogApp target = servedApp(id, {{"a.txt", "a"}}, "2");
        EXPECT_EQ(thrownText([&] { InstallService(states, std::nullopt).updateApp(target); }),
                  "App " + id + " is not installed; cannot update.");
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(stateText(), before);
}

TEST_F(InstallServiceTest, UpdateMovesTheAppToTheCurrentInstallRoot) {
    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"v1.txt", "1"}}));
    AppState state = states.load();
    StateSettings settings = state.settings;
    // Only the setting changes; the app still sits in the old root, where its entry says it is.
    // The update has to take the old folder from the entry and the new one from the settings.
    settings.installRootDir = appData.path() + "/new-root";
    states.save(state.copyWith(settings));

    InstallService(states, std::nullopt).updateApp(servedApp("demo", {{"v2.txt", "2"}}, "2"));

    EXPECT_FALSE(std::filesystem::exists(installRoot() + "/demo"));
    // The replaced version is kept beside the new folder, where a roll back finds it.
    Tree tree = folderTree(appData.path() + "/new-root");
    // The content of this file is not part of the test. Erasing it from the map checks that it
    // exists, since erase returns the number of keys removed, and leaves a tree that can be
    // compared exactly.
    EXPECT_EQ(tree.erase("demo.previous.json"), 1u);
    EXPECT_EQ(tree, (Tree{{"demo/", ""},
                          {"demo/v2.txt", "2"},
                          {"demo.previous/", ""},
                          {"demo.previous/v1.txt", "1"}}));
    EXPECT_TRUE(folderListing(installRoot()).empty());
    EXPECT_EQ(states.load().installedApps.find("demo")->installDir,
              nativePath(appData.path() + "/new-root/demo"));
}

#ifndef _WIN32
TEST_F(InstallServiceTest, AFolderThatCannotBeReplacedIsKept) {
    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"v1.txt", "1"}}));
    const std::string appDir = installRoot() + "/demo";
    // A mount point cannot be renamed: the old folder cannot be moved aside.
    if (mount(appDir.c_str(), appDir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here (needs root)";
    }
    const std::string before = stateText();
    const CatalogApp v2 = servedApp("demo", {{"v2.txt", "2"}}, "2");
    const std::string installMessage =
        thrownText([&] { InstallService(states, std::nullopt).installApp(v2); });
    // Has to be checked between the two flows. The failed install clears away its unpacked files,
    // but the failed update leaves its staging folder behind, and afterwards the two could not be
    // told apart.
    expectInstallRootHolds({"demo"});
    const std::string updateMessage =
        thrownText([&] { InstallService(states, std::nullopt).updateApp(v2); });
    // The mount must go before any check that could end the test, and before the temporary folder
    // is removed. That is why the errors were only collected as text until now. MNT_DETACH takes
    // the mount away even while something still uses it.
    umount2(appDir.c_str(), MNT_DETACH);

    EXPECT_EQ(installMessage.rfind("Cannot move " + appDir, 0), 0u) << installMessage;
    EXPECT_EQ(updateMessage.rfind("Cannot move " + appDir, 0), 0u) << updateMessage;
    EXPECT_EQ(folderTree(appDir), (Tree{{"v1.txt", "1"}}));
    EXPECT_EQ(stateText(), before);
    // The unpacked update stays in its staging folder; nothing else is left.
    const std::map<std::string, bool> listing = folderListing(installRoot());
    ASSERT_EQ(listing.size(), 2u);
    // The listing is sorted by name and "demo" comes before "demo_update_" plus digits, so the
    // second element is the staging folder.
    const std::string staging = std::next(listing.begin())->first;
    EXPECT_TRUE(std::regex_match(staging, std::regex(R"(demo_update_\d+)"))) << staging;
    EXPECT_EQ(folderTree(installRoot() + "/" + staging), (Tree{{"v2.txt", "2"}}));
}
#endif

TEST_F(InstallServiceTest, AnIdThatDiffersOnlyInCaseFromAnInstalledAppsIdIsRefused) {
    InstallService(states, std::nullopt).installApp(servedApp("Foo", {{"foo.txt", "Foo"}}));
    const std::string before = stateText();
    // The refusal has to come before the download, because on a file system that ignores letter
    // case "foo" would unpack over the folder of "Foo". The request count must therefore stay the
    // same.
    const std::size_t requests = server.requests().size();

    const std::string message = thrownText([&] {
        InstallService(states, std::nullopt).installApp(servedApp("foo", {{"x", "x"}}));
    });

    EXPECT_EQ(message,
              "Cannot install App foo: its id \"foo\" differs only in letter case from the "
              "installed app \"Foo\".");
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(stateText(), before);
    EXPECT_EQ(folderTree(installRoot() + "/Foo"), (Tree{{"foo.txt", "Foo"}}));
    expectInstallRootHolds({"Foo"});

    // The app itself installs again; once it is uninstalled, the other spelling is free.
    InstallService(states, std::nullopt).installApp(servedApp("Foo", {{"foo.txt", "Foo 2"}}));
    // The uninstalled "Foo" keeps its entry in the state. Only an entry still marked as installed
    // blocks another spelling, so the next install goes through.
    InstallService(states, std::nullopt).uninstallApp("Foo");
    InstallService(states, std::nullopt).installApp(servedApp("foo", {{"x", "x"}}));
    expectInstallRootHolds({"foo"});
}

// --- uninstall -------------------------------------------------------------------------------

#ifndef _WIN32
// Windows itself never let such an app folder ("aux") exist.
TEST_F(InstallServiceTest, AnIdThatIsNoLongerAcceptedCanStillBeUninstalled) {
    // Installed by an earlier version that took ids Windows cannot hold.
    InstallService(states, std::nullopt).installApp(servedApp("legacy", {{"x.txt", "x"}}));
    std::filesystem::rename(installRoot() + "/legacy", installRoot() + "/aux");
    // Adds an entry under an id that an install would refuse, pointing to the renamed folder.
    // Uninstalling must not apply the install's rules for names, or such an app could never be
    // removed.
    states.update([&](const AppState& current) {
        InstalledAppEntry entry = *current.installedApps.find("legacy");
        entry.installDir = installRoot() + "/aux";
        return current.copyWith(std::nullopt, std::nullopt,
                                current.installedApps.with("aux", entry));
    });

    InstallService(states, std::nullopt).uninstallApp("aux");

    EXPECT_FALSE(std::filesystem::exists(installRoot() + "/aux"));
    EXPECT_FALSE(states.load().installedApps.find("aux")->installed);
}
#endif

TEST_F(InstallServiceTest, UninstallRemovesTheFolderAndCachedDownloadsButKeepsTheEntry) {
    // "app" leaves two archives and a partial download; "app-pro", whose id holds "app", has
    // its own archive and a partial download under way.
    InstallService(states, std::nullopt).installApp(servedApp("app", {{"x.txt", "1"}}));
    InstallService(states, std::nullopt).updateApp(servedApp("app", {{"x.txt", "2"}}, "2.0.0"));
    InstallService(states, std::nullopt).installApp(servedApp("app-pro", {{"p.txt", "p"}}));
    // The entry is copied within this one expression, because the loaded state is a temporary and
    // is gone at the end of the line.
    const InstalledAppEntry before = *states.load().installedApps.find("app");
    // Of these, download.tmp and the two app.part files have to go with "app". The files of
    // app-pro begin with the same letters and must stay, as must the notes, whose name has "app"
    // in the middle. Matching names by a shared beginning would delete too much.
    for (const std::string name : {"download.tmp", "app.part", "app.part.json", "app-pro.part",
                                   "app-pro.part.json", "my-app-notes.txt", "zzz"}) {
        writeBytes(downloads() + "/" + name, "cached");
    }
    // A folder in the downloads folder that is named exactly like the app. The uninstall removes
    // files it knows to be the app's, and this folder and its content stay.
    writeBytes(downloads() + "/app/inside-app.zip", "kept");
    const std::string proArchive = readBytes(downloads() + "/app-pro-1.0.0.zip");

    InstallService(states, std::nullopt).uninstallApp("app");

    EXPECT_FALSE(std::filesystem::exists(installRoot() + "/app"));
    EXPECT_EQ(folderTree(downloads()),
              (Tree{{"app-pro-1.0.0.zip", proArchive},
                    {"app-pro.part", "cached"},
                    {"app-pro.part.json", "cached"},
                    {"archives.json", readBytes(downloads() + "/archives.json")},
                    {"app/", ""},
                    {"app/inside-app.zip", "kept"},
                    {"my-app-notes.txt", "cached"},
                    {"zzz", "cached"}}));
    InstalledAppEntry expected = before;
    // Everything else in the entry, such as version, folder and times, has to survive the
    // uninstall, which is why the whole entry is compared and not just these two flags.
    expected.installed = false;
    expected.updatedThisSession = false;
    EXPECT_EQ(*states.load().installedApps.find("app"), expected);

    // app-pro's archive is still known as its own: its uninstall deletes it, and the index
    // with it once it names nothing.
    InstallService(states, std::nullopt).uninstallApp("app-pro");
    EXPECT_EQ(folderTree(downloads()), (Tree{{"app/", ""},
                                             {"app/inside-app.zip", "kept"},
                                             {"my-app-notes.txt", "cached"},
                                             {"zzz", "cached"}}));
}

TEST_F(InstallServiceTest, AnArchiveNameBelongsToTheAppThatDownloadedItLast) {
    // Both apps download the same archive name, so the second install takes over the file.
    // Uninstalling "one" must then leave it alone, and it goes only with "two", its last owner.
    const std::string archive = serveArchive("shared.zip", {{"x.txt", "x"}});
    InstallService(states, std::nullopt)
        .installApp(app("one", "shared.zip", Sha256::ofFile(archive)));
    InstallService(states, std::nullopt)
        .installApp(app("two", "shared.zip", Sha256::ofFile(archive)));

    InstallService(states, std::nullopt).uninstallApp("one");
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/shared.zip"));
    InstallService(states, std::nullopt).uninstallApp("two");
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/shared.zip"));
}

TEST_F(InstallServiceTest, UninstallingAnUnknownIdChangesNothing) {
    // The name fits the id, but no install ever recorded this file as belonging to it. A matching
    // name alone is no reason to delete an archive.
    writeBytes(downloads() + "/ghost.zip", "cached");
    const std::string before = stateText();
    // Saving an unchanged state would leave the same text, so the file's time is compared as well
    // to show that nothing was written.
    const auto modified = std::filesystem::last_write_time(appData.stateFile());
    InstallService(states, std::nullopt).uninstallApp("ghost");
    EXPECT_EQ(stateText(), before);
    EXPECT_EQ(std::filesystem::last_write_time(appData.stateFile()), modified);
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/ghost.zip"));
}

TEST_F(InstallServiceTest, UninstallingAgainOrWithoutAFolderStillSaves) {
    InstallService(states, std::nullopt).installApp(servedApp("demo", {{"x.txt", "x"}}));
    // The folder is removed behind the launcher's back. Neither the missing folder nor the second
    // uninstall of an app already marked as not installed may count as an error.
    std::filesystem::remove_all(installRoot() + "/demo");
    InstallService(states, std::nullopt).uninstallApp("demo");
    InstallService(states, std::nullopt).uninstallApp("demo");
    EXPECT_FALSE(states.load().installedApps.find("demo")->installed);
}

// Canceling a flow in each of its phases: an install leaves nothing behind, an update leaves
// the installed version as it was; once the new folder is being moved in, the flow finishes.
struct CancelCase {
    // One flow and the phase in which it is canceled. When finishes is set, the cancel comes too
    // late and the flow must complete without an exception.
    const char* name;
    bool update;
    FlowPhase cancelAt;
    bool finishes;
};

class InstallCancelTest : public InstallServiceTest,
                          public ::testing::WithParamInterface<CancelCase> {};

TEST_P(InstallCancelTest, StopsAtTheNextSafePoint) {
    const CancelCase& c = GetParam();
    const CatalogApp v1 = servedApp("demo", {{"v.txt", "1"}}, "1.0.0");
    if (c.update) InstallService(states, std::nullopt).installApp(v1);
    // Taken after the first version is installed, so for an update it holds the installed entry
    // that must still be there after the cancel.
    const std::string before = stateText();
    // Large enough to come in several reports, served slowly enough to cancel mid-way.
    const std::string assetName = "demo-2.0.0.zip";
    const std::string archive =
        serveArchive(assetName, {{"v.txt", "2"}, {"big.bin", noise(3 * 1024 * 1024)}});
    const CatalogApp v2 = app("demo", assetName, Sha256::ofFile(archive), "2.0.0");

    CancelToken cancel;
    std::vector<FlowPhase> phases;
    std::optional<FlowTurn> otherFlow;
    // Holds the turn before the flow starts, since a flow reports the waiting phase only when
    // another one is ahead of it.
    if (c.cancelAt == FlowPhase::Waiting) otherFlow.emplace();
    const auto progress = [&](const FlowProgress& report) {
        // Many reports can come from one phase, so a phase is noted only when it differs from the
        // last one. The final element is then the phase the flow had reached when it ended.
        if (phases.empty() || phases.back() != report.phase) phases.push_back(report.phase);
        // The first report of a download comes with zero bytes. Waiting for a later one makes sure
        // that the cancel hits a transfer in progress.
        const bool midDownload = report.phase == FlowPhase::Downloading && report.received > 0;
        if (report.phase == c.cancelAt && (c.cancelAt != FlowPhase::Downloading || midDownload)) {
            cancel.cancel();
        }
    };
    InstallService service(states, std::nullopt);
    const auto run = [&] {
        if (c.update) {
            service.updateApp(v2, progress, &cancel);
        } else {
            service.installApp(v2, progress, &cancel);
        }
    };
    if (c.finishes) {
        run();
    } else if (otherFlow) {
        // The other flow never ends: only the cancel can end the wait.
        EXPECT_THROW(run(), OperationCanceled);
        // Gives the turn back, or the uninstall at the end of the test would wait for it forever.
        otherFlow.reset();
    } else {
        EXPECT_THROW(run(), OperationCanceled);
    }
    ASSERT_FALSE(phases.empty());
    // No phase may begin after the one in which the cancel came. For the flows that finish this
    // holds too, because Finishing is the last phase.
    EXPECT_EQ(phases.back(), c.cancelAt);

    EXPECT_FALSE(std::filesystem::exists(downloads() + "/download.tmp"));
    if (c.finishes) {
        EXPECT_EQ(readBytes(installRoot() + "/demo/v.txt"), "2");
        EXPECT_EQ(states.load().installedApps.find("demo")->version, "2.0.0");
    } else if (c.update) {
        EXPECT_EQ(readBytes(installRoot() + "/demo/v.txt"), "1");
        EXPECT_EQ(stateText(), before);
        expectInstallRootHolds({"demo"});
    } else {
        EXPECT_EQ(stateText(), before);
        EXPECT_EQ(states.load().installedApps.find("demo"), nullptr);
        expectInstallRootHolds({});
    }
    // The queue is free again for the next flow.
    InstallService(states, std::nullopt).uninstallApp("demo");
}

// Each of the five phases is tried with an install and with an update. The names become part of
// the test names, so they have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Phases, InstallCancelTest,
    ::testing::Values(CancelCase{"InstallWhileWaiting", false, FlowPhase::Waiting, false},
                      CancelCase{"InstallWhileDownloading", false, FlowPhase::Downloading, false},
                      CancelCase{"InstallWhileChecking", false, FlowPhase::Checking, false},
                      CancelCase{"InstallWhileUnpacking", false, FlowPhase::Unpacking, false},
                      CancelCase{"InstallWhileFinishing", false, FlowPhase::Finishing, true},
                      CancelCase{"UpdateWhileWaiting", true, FlowPhase::Waiting, false},
                      CancelCase{"UpdateWhileDownloading", true, FlowPhase::Downloading, false},
                      CancelCase{"UpdateWhileChecking", true, FlowPhase::Checking, false},
                      CancelCase{"UpdateWhileUnpacking", true, FlowPhase::Unpacking, false},
                      CancelCase{"UpdateWhileFinishing", true, FlowPhase::Finishing, true}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A download that stalls still ends at once when canceled: the wait for bytes is not a wait
// for the cancel.
TEST_F(InstallServiceTest, CancelEndsAStalledDownload) {
    // The body is sent as 64 pieces of 1 KiB with 30 seconds between them. Nearly all the time is
    // spent waiting for the next piece, when no progress report comes at which a cancel could be
    // noticed.
    TestResponse stalled = TestResponse::text(200, std::string(64 * 1024, 's'));
    stalled.chunkSize = 1024;
    stalled.chunkDelay = std::chrono::seconds(30);
    server.on("GET", "/stall", stalled);
    CancelToken cancel;
    std::thread canceler;
    InstallService service(states, std::nullopt);
    EXPECT_THROW(service.downloadToFile(
                     server.url("/stall"), work.file("f"),
                     [&](const FlowProgress&) {
                         // The first report starts the canceling thread and later ones return
                         // here. Assigning to a thread object that is still joinable would end the
                         // program.
                         if (canceler.joinable()) return;
                         canceler = std::thread([&] {
                             // The short delay lets the callback return and the download go back
                             // to waiting for bytes, so the cancel arrives in the middle of that
                             // wait and not during a report.
                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                             cancel.cancel();
                         });
                     },
                     &cancel),
                 OperationCanceled);
    canceler.join();
    // A canceled download clears away its temporary file, unlike one whose connection was lost.
    EXPECT_FALSE(std::filesystem::exists(work.file("download.tmp")));
    EXPECT_FALSE(std::filesystem::exists(work.file("f")));
}

}  // namespace
