/*
 * Drives ClientUpdateService against local test servers, from the update check through the
 * download to the start of the updater. The first fixtures test single steps: the check, the
 * reachability probe, the download and the digest. RunUpdateTest runs the whole chain with
 * packages that carry a recording shell script as their updater, and takes the exit as a callback,
 * so the test process lives on. SignedRunUpdateTest adds a publisher key and a running version.
 * Requests recorded by the servers show which source was used and whether the token was sent;
 * files in the run's folder show how far it got.
 */
#include "services/client_update_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "common/sha256.h"
#include "errors.h"
#include "net/api_defaults.h"
#include "net/http_client.h"
#include "os/launcher_lock.h"
#include "services/flow_turn.h"
#include "support/archive_builder.h"
#include "support/flaky_file_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/thrown_text.h"
#include "support/update_run_folder.h"
#include "update_signer.h"

namespace {

using namespace std::chrono_literals;

// Empty parts are skipped, so the newline at the end of the script's output adds no element; an
// argument that was itself empty would disappear too.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        result.push_back(line.toStdString());
    }
    return result;
}

// Tells three outcomes apart: nullopt when no such request came, "(none)" when it came without the
// header, and otherwise the header's value. Only the first matching request is looked at, so tests
// that loop clear the server's record between passes.
std::optional<std::string> authorizationOf(const TestServer& server, const std::string& method,
                                           const std::string& path) {
    for (const TestRequest& request : server.requests()) {
        // Compares the path without its query; the full form is in request.target.
        if (request.method == method && request.path == path) {
            return request.header("Authorization").value_or("(none)");
        }
    }
    return std::nullopt;
}

int countOf(const TestServer& server, const std::string& method, const std::string& path) {
    int count = 0;
    for (const TestRequest& request : server.requests()) {
        // The comparison counts as 0 or 1, so this adds one for each match.
        count += request.method == method && request.path == path;
    }
    return count;
}

// ---------------------------------------------------------------- update check

class FetchUpdateInfoTest : public testing::Test {
protected:
    // Declared before the service, whose initializer asks for the server's address; members are
    // built in the order of their declaration.
    TestServer server;
    ClientUpdateService service{server.baseUrl()};
    const std::string path = "/api/v1/client/update";
};

TEST_F(FetchUpdateInfoTest, AsksForThisPlatformWithoutToken) {
    server.on("GET", path, TestResponse::json(R"({"latestVersion": "1.5.0",
        "proxyDownloadUrl": "p", "proxySha256Url": "s", "downloadUrl": "d"})"));
    const auto info = service.fetchUpdateInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latestVersion, "1.5.0");
    EXPECT_EQ(info->downloadUrl, "d");
    EXPECT_EQ(info->proxyDownloadUrl, "p");
    // The record is read by index below, so this has to be an ASSERT. It also shows that the check
    // costs exactly one request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The platform id is a macro for a string literal, joined to the text before it while
    // compiling.
    EXPECT_EQ(server.requests()[0].target, path + "?platform=" TOVIK_PLATFORM_ID);
    EXPECT_FALSE(server.requests()[0].header("Authorization").has_value());
}

TEST_F(FetchUpdateInfoTest, UsesTheBaseUrlAsGiven) {
    // The path of the base URL stays in front of the API path: "/prefix" plus
    // "/api/v1/client/update".
    server.on("GET", "/prefix" + path, TestResponse::json(R"({"latestVersion": "2"})"));
    EXPECT_EQ(ClientUpdateService(server.url("/prefix")).fetchUpdateInfo()->latestVersion, "2");
    // A trailing slash is kept, so the path gets a double slash the server does not know.
    EXPECT_FALSE(ClientUpdateService(server.url("/prefix/")).fetchUpdateInfo().has_value());
}

TEST_F(FetchUpdateInfoTest, DecodesTheBodyByItsCharset) {
    // The byte e9 is an e with an acute accent in Latin-1; decoded properly it becomes the UTF-8
    // pair c3 a9. A text/plain answer that names no charset is read as Latin-1 too, while the JSON
    // answer further down is read as UTF-8.
    const std::string latin1 = "{\"latestVersion\": \"1.0-caf\xe9\"}";
    for (const char* type : {"application/json; charset=ISO-8859-1", "text/plain"}) {
        SCOPED_TRACE(type);
        server.on("GET", path, TestResponse::text(200, latin1, type));
        EXPECT_EQ(service.fetchUpdateInfo()->latestVersion, "1.0-caf\xc3\xa9");
    }
    server.on("GET", path, TestResponse::json("{\"latestVersion\": \"1.0-caf\xc3\xa9\"}"));
    EXPECT_EQ(service.fetchUpdateInfo()->latestVersion, "1.0-caf\xc3\xa9");
}

TEST_F(FetchUpdateInfoTest, EveryUnusableAnswerGivesNothing) {
    // Any status but 200 disqualifies even a well-formed body, as the 404 and 201 rows show. Of
    // the bodies sent with 200, some are not an object, one is cut off, one has a number for the
    // version and one holds a byte that is not UTF-8. A wrong type in releaseNotes alone also
    // discards an otherwise good version.
    const TestResponse answers[] = {
        TestResponse::json(R"({"latestVersion": "1.0"})", 404),
        TestResponse::json(R"({"latestVersion": "1.0"})", 201),
        TestResponse::json("null"),
        TestResponse::json("[]"),
        TestResponse::json("\"1.0\""),
        TestResponse::json("{\"latestVersion\": "),
        TestResponse::json(R"({"latestVersion": 2})"),
        TestResponse::json(R"({"latestVersion": "1.0", "releaseNotes": ["x"]})"),
        TestResponse::json("{\"latestVersion\": \"\xff\"}"),
    };
    for (const TestResponse& answer : answers) {
        SCOPED_TRACE(std::to_string(answer.status) + " " + answer.body);
        server.on("GET", path, answer);
        EXPECT_FALSE(service.fetchUpdateInfo().has_value());
    }
    // Neither a text that is no URL nor a refused connection may throw: the check reports every
    // failure as the absence of a result.
    EXPECT_FALSE(ClientUpdateService("not a url").fetchUpdateInfo().has_value());
    EXPECT_FALSE(ClientUpdateService("http://127.0.0.1:1").fetchUpdateInfo().has_value());
}

TEST_F(FetchUpdateInfoTest, AnAnswerAfterFifteenSecondsIsIgnored) {
    TestResponse late = TestResponse::json(R"({"latestVersion": "9.9.9"})");
    // One second over the limit. The answer itself would be usable, so only the time limit can
    // make the result empty; the test therefore takes that long in real time.
    late.delay = 16s;
    server.on("GET", path, late);
    EXPECT_FALSE(service.fetchUpdateInfo().has_value());
}

TEST_F(FetchUpdateInfoTest, ACanceledCheckGivesNothing) {
    TestResponse late = TestResponse::json(R"({"latestVersion": "9.9.9"})");
    late.delay = 2s;
    server.on("GET", path, late);
    CancelToken cancel;
    // Cancels only after the server has seen the request, so the check is interrupted while it
    // waits for the answer and not before it began.
    std::thread closer([&] {
        while (server.requests().empty()) std::this_thread::sleep_for(5ms);
        cancel.cancel();
    });
    EXPECT_FALSE(service.fetchUpdateInfo(&cancel).has_value());
    closer.join();
}

// ---------------------------------------------------------------- reachability

class ReachabilityTest : public testing::Test {
protected:
    // Answers HEAD with headStatus (after headDelay) and GET with getStatus.
    void serve(int headStatus, std::chrono::milliseconds headDelay, int getStatus,
               std::chrono::milliseconds getDelay = 0ms) {
        // The handler registered for GET also receives HEAD requests, hence the look at the
        // method. It copies the statuses and delays, because it runs after this function has
        // returned.
        server.on("GET", "/pkg.zip", [=](const TestRequest& request) {
            const bool head = request.method == "HEAD";
            TestResponse response = TestResponse::text(head ? headStatus : getStatus, "package");
            response.delay = head ? headDelay : getDelay;
            return response;
        });
    }

    TestServer server;
    ClientUpdateService service{server.baseUrl()};
};

TEST_F(ReachabilityTest, TheHeadStatusDecidesWithoutAFurtherRequest) {
    // Reachable means 200 or a status from 300 to 399; 204 is not enough. A GET would answer 200
    // in each row, so a probe that fell back to GET after a bad status would wrongly report true.
    const std::pair<int, bool> cases[] = {{200, true},  {300, true},  {304, true},
                                          {399, true},  {204, false}, {404, false},
                                          {405, false}, {500, false}, {400, false}};
    for (const auto& [status, reachable] : cases) {
        SCOPED_TRACE(status);
        // Requests add up on the server; without this the count below would include earlier rows.
        server.clearRequests();
        serve(status, 0ms, 200);
        EXPECT_EQ(service.isUrlReachable(server.url("/pkg.zip")), reachable);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "HEAD");
    }
}

TEST_F(ReachabilityTest, RedirectsAreFollowed) {
    serve(200, 0ms, 200);
    // The status at the end of the redirect decides: /pkg.zip answers 200, while /nothing-here has
    // no handler.
    server.on("GET", "/moved", TestResponse::redirect("/pkg.zip"));
    server.on("GET", "/dead", TestResponse::redirect("/nothing-here"));
    EXPECT_TRUE(service.isUrlReachable(server.url("/moved")));
    EXPECT_FALSE(service.isUrlReachable(server.url("/dead")));
}

TEST_F(ReachabilityTest, AHeadThatTimesOutFallsBackToGet) {
    // HEAD is held back for 4 seconds, longer than the probe waits for it. Running out of time,
    // unlike a bad status, leads to a GET, and then that answer decides: 200 gives true, 404 gives
    // false.
    serve(200, 4s, 200);
    EXPECT_TRUE(service.isUrlReachable(server.url("/pkg.zip")));
    EXPECT_EQ(countOf(server, "GET", "/pkg.zip"), 1);

    server.clearRequests();
    serve(200, 4s, 404);
    EXPECT_FALSE(service.isUrlReachable(server.url("/pkg.zip")));
    EXPECT_EQ(countOf(server, "GET", "/pkg.zip"), 1);
}

TEST_F(ReachabilityTest, FailuresOfBothRequestsGiveFalse) {
    // Now the GET is held back as well, so no answer arrives in time. The lines after it try a
    // port that refuses the connection and texts that are no usable URL; each must give false and
    // not an exception.
    serve(200, 4s, 200, 4s);
    EXPECT_FALSE(service.isUrlReachable(server.url("/pkg.zip")));
    EXPECT_FALSE(service.isUrlReachable("http://127.0.0.1:1/pkg.zip"));
    EXPECT_FALSE(service.isUrlReachable("no scheme"));
    EXPECT_FALSE(service.isUrlReachable(""));
}

// ---------------------------------------------------------------- download and digest

// Retries as in production, but with backoffs of milliseconds and a stall limit of a second.
DownloadRetryPolicy quickRetries() {
    // Starts from the default policy and shortens only the waits, so the number of attempts
    // remains that of the default.
    DownloadRetryPolicy policy;
    policy.backoffBase = std::chrono::milliseconds(1);
    policy.stallLimit = std::chrono::seconds(1);
    return policy;
}

class UpdateDownloadTest : public testing::Test {
protected:
    TestServer server;
    TempDir dir;
    // Passes no publisher key. Being the last member, it is destroyed before the folder and the
    // server it works with.
    ClientUpdateService service{server.baseUrl(), UpdateTrust(std::nullopt, {}), quickRetries()};
};

// The package download gets past the same network trouble as an application's: a dropped
// connection is continued where it broke, a stall and a "try again later" are tried again.
TEST_F(UpdateDownloadTest, ADropAStallAndA503AreTriedAgain) {
    // Larger than the 150 KB that the interrupted attempts deliver together, so the last attempt
    // still has a remainder to fetch.
    const std::string content(900 * 1024, 'u');
    dir.write("served.zip", content);
    FlakyFileServer flaky(dir.file("served.zip"));
    FlakyFileServer::Step drop;
    drop.dropAfter = 100 * 1024;
    FlakyFileServer::Step stall;
    stall.stallAfter = 50 * 1024;
    // Four seconds are well over the stall limit of one, so the client gives up on the connection
    // before the server goes on.
    stall.stallFor = std::chrono::seconds(4);
    FlakyFileServer::Step unavailable;
    unavailable.status = 503;
    // One step for each request in turn; the fourth request finds the script used up and is served
    // normally.
    flaky.script({drop, stall, unavailable});
    std::vector<FlowProgress> retrying;
    service.downloadToFile(flaky.url("/package.zip"), dir.file("work/package.zip"), std::nullopt,
                           [&](const FlowProgress& report) {
                               // Keeps only the Retrying reports; the download reports in between
                               // would hide the attempt numbers.
                               if (report.phase == FlowPhase::Retrying) retrying.push_back(report);
                           });
    EXPECT_EQ(dir.read("work/package.zip"), content);
    std::vector<std::optional<std::string>> ranges;
    for (const auto& seen : flaky.requests()) ranges.push_back(seen.range);
    // The offsets add up: the first attempt delivers 100 * 1024 = 102400 bytes, the second 50 *
    // 1024 = 51200 more, which makes 153600. The 503 delivers nothing, so the fourth request asks
    // from the same offset as the third.
    EXPECT_EQ(ranges, (std::vector<std::optional<std::string>>{std::nullopt, "bytes=102400-",
                                                               "bytes=153600-", "bytes=153600-"}));
    // At least three, one for each failure; more than one report may come from a single wait.
    ASSERT_GE(retrying.size(), 3u);
    EXPECT_EQ(retrying.back().attempt, 4);
}

TEST_F(UpdateDownloadTest, SendsTheTokenOnlyWhenThereIsOne) {
    server.on("GET", "/f", TestResponse::text(200, "body"));
    // The space in the token shows that it is sent as given. The download and the digest request
    // must follow the same rule, so both are tried with each token.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"tok en", "Bearer tok en"}, {"", "(none)"}, {std::nullopt, "(none)"}};
    for (const auto& [token, expected] : cases) {
        server.clearRequests();
        service.downloadToFile(server.url("/f"), dir.file("out"), token);
        EXPECT_EQ(authorizationOf(server, "GET", "/f"), expected);
        server.clearRequests();
        EXPECT_EQ(service.fetchSha256Hex(server.url("/f"), token), "body");
        EXPECT_EQ(authorizationOf(server, "GET", "/f"), expected);
    }
}

TEST_F(UpdateDownloadTest, WritesStraightIntoANewOrExistingFile) {
    const std::string big(300 * 1024, 'x');
    server.on("GET", "/big", TestResponse::text(200, big));
    server.on("GET", "/small", TestResponse::text(200, "small"));
    const std::string target = dir.file("a/b/package.zip");
    service.downloadToFile(server.url("/big"), target, std::nullopt);
    EXPECT_EQ(dir.read("a/b/package.zip"), big);
    // The second body is much shorter than the first. Writing it over the old file without cutting
    // that to length would leave a tail of x characters.
    service.downloadToFile(server.url("/small"), target, std::nullopt);
    EXPECT_EQ(dir.read("a/b/package.zip"), "small");
    // Lists everything in the folder to show that no temporary file stays beside the package.
    EXPECT_EQ(QDir(QString::fromStdString(dir.file("a/b")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"package.zip"});
}

TEST_F(UpdateDownloadTest, ReportsTheBytesAsTheyArriveAndOnceMoreAtTheEnd) {
    const std::int64_t size = 700 * 1024;
    server.on("GET", "/f", TestResponse::text(200, std::string(size, 'z')));
    std::vector<FlowProgress> reports;
    service.downloadToFile(server.url("/f"), dir.file("package.zip"), std::nullopt,
                           [&](const FlowProgress& report) { reports.push_back(report); });
    // The first and last reports are fixed below, so three means that at least one came while the
    // data was still arriving.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (FlowProgress{FlowPhase::Downloading, 0, size}));
    EXPECT_EQ(reports.back(), (FlowProgress{FlowPhase::Downloading, size, size}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].phase, FlowPhase::Downloading);
        // Strictly greater: no byte count is reported twice, not even by the closing report.
        EXPECT_GT(reports[i].received, reports[i - 1].received);
    }
}

TEST_F(UpdateDownloadTest, AStatusOtherThan200FailsAndTouchesNothing) {
    dir.write("package.zip", "old");
    // 204 is a success in HTTP, but it brings no package, so it fails like the others.
    for (int status : {404, 204, 500}) {
        server.on("GET", "/f", TestResponse::text(status, "error page"));
        try {
            service.downloadToFile(server.url("/f"), dir.file("package.zip"), std::nullopt);
            // Reached only if the download returned without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << status;
        } catch (const PlainException& error) {
            // The bare text is in message(), while what() puts "Exception: " in front of it. The
            // tests of whole runs below compare the prefixed form.
            EXPECT_EQ(error.message(), "Download failed: " + std::to_string(status));
            EXPECT_EQ(std::string(error.what()),
                      "Exception: Download failed: " + std::to_string(status));
        }
        // The old content survives because the target is not opened for writing until the status
        // is known to be 200.
        EXPECT_EQ(dir.read("package.zip"), "old");
    }
}

TEST_F(UpdateDownloadTest, ADroppedConnectionLeavesThePartialFile) {
    TestResponse dropped = TestResponse::text(200, std::string(200 * 1024, 'y'));
    dropped.chunkSize = 16 * 1024;
    // The connection ends after 64 KB of the announced 200 KB. The same response is registered for
    // each request, so trying again meets the same drop.
    dropped.dropAfter = 64 * 1024;
    server.on("GET", "/f", dropped);
    EXPECT_THROW(service.downloadToFile(server.url("/f"), dir.file("package.zip"), std::nullopt),
                 HttpError);
    ASSERT_TRUE(dir.exists("package.zip"));
    // Compares with the full size and not with 64 KB, since how much of the data reached the file
    // is not fixed.
    EXPECT_LT(dir.read("package.zip").size(), 200u * 1024);
}

TEST_F(UpdateDownloadTest, TheDigestIsTheFirstWordOfThe200Answer) {
    // The first word ends at any white space, and leading white space is skipped. Its letters keep
    // their case here; ignoring case is a matter for the later comparison with the package's
    // digest.
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDEF0123  package.zip\n", "ABCDEF0123"},
        {"\n\t abc\r\n", "abc"},
        {"abc\xc2\xa0package.zip", "abc"},  // a no-break space separates too
        {"", ""},
        {" \n\t ", ""},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        server.on("GET", "/sha", TestResponse::text(200, body));
        EXPECT_EQ(service.fetchSha256Hex(server.url("/sha"), std::nullopt), expected);
    }
    // The digest request has separate outcomes for its caller: another status gives nullopt, a
    // failed connection throws HttpError, and a 200 whose body is not UTF-8 throws DecodingError.
    for (int status : {404, 204}) {
        server.on("GET", "/sha", TestResponse::text(status, "abc"));
        EXPECT_FALSE(service.fetchSha256Hex(server.url("/sha"), std::nullopt).has_value());
    }
    EXPECT_THROW(service.fetchSha256Hex("http://127.0.0.1:1/sha", std::nullopt), HttpError);
    server.on("GET", "/sha", TestResponse::text(200, "ab\xff"));
    EXPECT_THROW(service.fetchSha256Hex(server.url("/sha"), std::nullopt), DecodingError);
}

// ---------------------------------------------------------------- the update run

// Records what the updater was given, then marks it done. Runs for real, detached.
const char* kRecordingUpdater =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > args.txt\n"
    "pwd > cwd.txt\n"
    "if flock -n \"$5\" true; then echo free; else echo held; fi > lock.txt\n"
    ": > done\n";

class RunUpdateTest : public testing::Test {
protected:
    // A successful run keeps the launcher lock, because the launcher would normally end right
    // afterwards. The test process goes on, so the lock has to be given back before the next test.
    void TearDown() override { launcher_lock::release(); }

    std::string makePackage(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string path = packages.file(name);
        ArchiveBuilder zip(path, ArchiveBuilder::Format::Zip);
        for (const auto& [entry, content] : files) zip.file(entry, content);
        // Closes the archive before its path is handed out, since callers hash and serve the file
        // at once.
        zip.close();
        return path;
    }

    // Serves a package and its digest file under prefix ("/proxy" or "/direct").
    void serve(const std::string& prefix, const std::string& package,
               std::optional<std::string> digestBody = std::nullopt) {
        server.on("GET", prefix + "/launcher.zip", TestResponse::file(package));
        // A given digestBody replaces the whole body, file name included. The argument of value_or
        // is computed either way, so the package must exist even when its digest is not used.
        server.on("GET", prefix + "/launcher.zip.sha256",
                  TestResponse::text(
                      200, digestBody.value_or(Sha256::ofFile(package) + "  launcher.zip\n")));
    }

    // Fills in only the proxy's addresses; a test that wants a direct source adds downloadUrl and
    // sha256Url itself. The default version has a plus sign, which is replaced in folder names.
    ClientUpdateInfo proxyInfo(const std::string& version = "1.4.0+12") const {
        ClientUpdateInfo info;
        info.latestVersion = version;
        info.proxyDownloadUrl = server.url("/proxy/launcher.zip");
        info.proxySha256Url = server.url("/proxy/launcher.zip.sha256");
        return info;
    }

    // Runs the update; returns the error text, or "" when it reached the exit.
    std::string run(const ClientUpdateInfo& info, std::optional<std::string> token = "jwt-1") {
        // Forgets the exits of earlier runs, so a test can call run() repeatedly and look at the
        // last result only.
        exitCodes.clear();
        return errorOrEmpty([&] {
            // The callback stands in for ending the process: it notes the code and returns, which
            // lets the test go on and inspect what the run left.
            service.runUpdate(token, downloads.path(), info,
                              [this](int code) { exitCodes.push_back(code); });
        });
    }

    static std::string errorOrEmpty(const std::function<void()>& action) {
        const std::string error = thrownText(action);
        // Turns the helper's marker for "nothing thrown" into an empty text, so an expected
        // success reads as a comparison with "".
        return error == "(no error)" ? "" : error;
    }

    // In the folder of the version's latest run.
    std::string work(const std::string& version, const std::string& relative = "") const {
        // Expects the version in its folder form, such as 1.4.0_12 for 1.4.0+12. Each call looks
        // up the latest run again, so the result changes once another run of that version has
        // started.
        const std::string folder = latestUpdateRun(downloads.path(), version);
        return relative.empty() ? folder : folder + "/" + relative;
    }
    QStringList runs(const std::string& version) const {
        return updateRuns(downloads.path(), version);
    }

    bool waitForUpdater(const std::string& version) const {
        // The updater runs detached and leaves no handle to wait on, so its last act, creating the
        // file done, is polled for. Because that comes last, the other files it writes are
        // complete once this exists. The path is worked out once, before the loop.
        const std::string done = work(version, "run_updater/done");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!QFileInfo::exists(QString::fromStdString(done))) {
            // Gives up after 30 seconds with false and leaves it to the caller to fail the test.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    static std::string readFile(const std::string& path) {
        QFile file(QString::fromStdString(path));
        // A marker instead of empty text, so a missing file is not taken for an empty one; the
        // lock file is expected to exist and be empty.
        if (!file.open(QIODevice::ReadOnly)) return "(missing)";
        return file.readAll().toStdString();
    }

    // The update lock and the flow turn live in the base folder: one of the test's own.
    ScopedAppDataDir appData;
    // Built after appData, which therefore already provides the base folder when the service below
    // is created and is the last of these members to go.
    TestServer server;
    TempDir downloads;
    TempDir packages;
    // As a launcher built without a publisher key: the digest alone is checked. The test
    // server is the launcher's own server, which serves the proxy URLs.
    ClientUpdateService service{server.baseUrl(), UpdateTrust(std::nullopt, {})};
    // A list and not a single number, so that an exit called twice would be noticed.
    std::vector<int> exitCodes;
};

TEST_F(RunUpdateTest, ProxyRunHandsOverToTheUpdaterAndExitsWithZero) {
    serve("/proxy",
          makePackage("p.zip", {{"updater.sh", kRecordingUpdater}, {"bin/new.txt", "v2"}}));
    ASSERT_EQ(run(proxyInfo("1.4.0+12")), "");
    // Exactly one exit, with code 0.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_TRUE(waitForUpdater("1.4.0_12"));

    const std::string installDir = ClientUpdateService::installDirectory();
    // The order is the contract with the updater script: the folder to install into, the unpacked
    // package, the program to start again, the version as published and the lock file. The version
    // keeps its plus sign here, although the folder names use 1.4.0_12.
    EXPECT_EQ(
        lines(readFile(work("1.4.0_12", "run_updater/args.txt"))),
        (std::vector<std::string>{installDir, work("1.4.0_12", "staging"),
                                  installDir + "/" + ClientUpdateService::executableName(),
                                  "1.4.0+12", work("1.4.0_12", "run_updater/.launcher_lock")}));
    // The name is that of the running program, which here is the test itself.
    EXPECT_EQ(ClientUpdateService::executableName(), "client_update_service_test");
    // The updater starts inside its own run_updater folder, which is why its relative output files
    // are found there.
    EXPECT_EQ(readFile(work("1.4.0_12", "run_updater/cwd.txt")),
              work("1.4.0_12", "run_updater") + "\n");
    // The launcher holds the lock until it ends.
    EXPECT_EQ(readFile(work("1.4.0_12", "run_updater/lock.txt")), "held\n");
    // The script runs from a copy outside staging, so the updater can move or delete the staged
    // files without touching itself.
    EXPECT_EQ(readFile(work("1.4.0_12", "run_updater/updater.sh")), kRecordingUpdater);
    EXPECT_EQ(readFile(work("1.4.0_12", "staging/bin/new.txt")), "v2");
    EXPECT_EQ(readFile(work("1.4.0_12", "run_updater/.launcher_lock")), "");
    // Package and digest lie on the launcher's own server, so both requests carry the token.
    EXPECT_EQ(authorizationOf(server, "GET", "/proxy/launcher.zip"), "Bearer jwt-1");
    EXPECT_EQ(authorizationOf(server, "GET", "/proxy/launcher.zip.sha256"), "Bearer jwt-1");
    // Without a publisher key no signature is asked for.
    EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip.sig"), 0);
}

TEST_F(RunUpdateTest, AReachableDirectSourceIsUsedWithoutTheToken) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    serve("/direct", package);
    // The proxy offers the very same package, so only the request counts can show which source was
    // used, and the proxy's digest also fits the direct download.
    serve("/proxy", package);
    // The digestPath names the request that must have fetched the digest for the row.
    struct Case {
        std::string version;
        std::optional<std::string> sha256Url;
        std::string digestPath;
    };
    const Case cases[] = {
        {"2.0", " " + server.url("/direct/launcher.zip.sha256") + "\n",
         "/direct/launcher.zip.sha256"},
        // Without a direct digest, the proxy's is fetched, trimmed and without the token.
        {"2.0.1", std::nullopt, "/proxy/launcher.zip.sha256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        server.clearRequests();
        ClientUpdateInfo info = proxyInfo(c.version);
        // Spaces around the addresses must be trimmed before use, in the proxy's digest address as
        // well.
        info.downloadUrl = "  " + server.url("/direct/launcher.zip") + " ";
        info.sha256Url = c.sha256Url;
        info.proxySha256Url = " " + info.proxySha256Url + " ";
        ASSERT_EQ(run(info), "");
        // The token must not go out with the reachability probe either, and not only with the
        // download.
        EXPECT_EQ(authorizationOf(server, "HEAD", "/direct/launcher.zip"), "(none)");
        EXPECT_EQ(authorizationOf(server, "GET", "/direct/launcher.zip"), "(none)");
        EXPECT_EQ(authorizationOf(server, "GET", c.digestPath), "(none)");
        EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip"), 0);
        // Lets the detached updater finish before the next pass starts or the folders are removed.
        EXPECT_TRUE(waitForUpdater(c.version));
    }
}

TEST_F(RunUpdateTest, AnUnreachableDirectSourceSendsTheRunToTheProxyWithTheToken) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    serve("/proxy", package);
    // 405 could mean that the server merely does not support HEAD, yet it counts as unreachable
    // like 404 and is not followed by a GET.
    for (int headStatus : {404, 405}) {
        SCOPED_TRACE(headStatus);
        server.clearRequests();
        server.on("GET", "/direct/launcher.zip", [&](const TestRequest& request) {
            // A GET would succeed here but deliver "wrong", so a run that used the direct source
            // after all could not match the digest.
            return TestResponse::text(request.method == "HEAD" ? headStatus : 200, "wrong");
        });
        // A version of its own per run, so each updater's check of the lock is over before
        // the next run takes a lock of its own.
        const std::string version = "2.1." + std::to_string(headStatus);
        ClientUpdateInfo info = proxyInfo(version);
        info.downloadUrl = server.url("/direct/launcher.zip");
        info.sha256Url = server.url("/direct/launcher.zip.sha256");
        ASSERT_EQ(run(info), "");
        EXPECT_EQ(countOf(server, "GET", "/direct/launcher.zip"), 0);
        EXPECT_EQ(authorizationOf(server, "GET", "/proxy/launcher.zip"), "Bearer jwt-1");
        EXPECT_EQ(authorizationOf(server, "GET", "/proxy/launcher.zip.sha256"), "Bearer jwt-1");
        EXPECT_TRUE(waitForUpdater(version));
    }
}

// Proxy URLs that the update document places on another origin than the launcher's server
// (another port here, as for a CDN) are fetched without the token.
TEST_F(RunUpdateTest, ProxyUrlsOnAnotherOriginGetNoToken) {
    // Same host but a different port, which already makes it another origin.
    TestServer elsewhere;
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    elsewhere.on("GET", "/proxy/launcher.zip", TestResponse::file(package));
    elsewhere.on("GET", "/proxy/launcher.zip.sha256",
                 TestResponse::text(200, Sha256::ofFile(package) + "  launcher.zip\n"));
    ClientUpdateInfo info = proxyInfo("2.3");
    // Replaces the addresses that proxyInfo() pointed at the launcher's own server.
    info.proxyDownloadUrl = elsewhere.url("/proxy/launcher.zip");
    info.proxySha256Url = elsewhere.url("/proxy/launcher.zip.sha256");
    ASSERT_EQ(run(info), "");
    EXPECT_EQ(authorizationOf(elsewhere, "GET", "/proxy/launcher.zip"), "(none)");
    EXPECT_EQ(authorizationOf(elsewhere, "GET", "/proxy/launcher.zip.sha256"), "(none)");
    // The launcher's server must not be contacted at all, so no token can have reached it by
    // another route.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(waitForUpdater("2.3"));
}

TEST_F(RunUpdateTest, AHeadThatTimesOutButAGetThatAnswersKeepsTheDirectSource) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    server.on("GET", "/direct/launcher.zip", [&](const TestRequest& request) {
        TestResponse response = TestResponse::file(package);
        // Only HEAD is slow, so the probe runs out of time and repeats itself as a GET, which
        // answers at once.
        if (request.method == "HEAD") response.delay = 4s;
        return response;
    });
    server.on("GET", "/direct/launcher.zip.sha256",
              TestResponse::text(200, Sha256::ofFile(package)));
    // The proxy's package has a matching digest but a different updater. If it were used, the run
    // itself might succeed, but the file done would never appear.
    serve("/proxy", makePackage("other.zip", {{"updater.sh", "wrong"}}));
    ClientUpdateInfo info = proxyInfo("2.2");
    info.downloadUrl = server.url("/direct/launcher.zip");
    info.sha256Url = server.url("/direct/launcher.zip.sha256");
    ASSERT_EQ(run(info), "");
    // Read once by the reachability test and once by the download.
    EXPECT_EQ(countOf(server, "GET", "/direct/launcher.zip"), 2);
    EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip"), 0);
    EXPECT_TRUE(waitForUpdater("2.2"));
}

TEST_F(RunUpdateTest, FailuresEndTheRunWithTheirMessageAndNoExit) {
    const std::string good = makePackage("good.zip", {{"updater.sh", kRecordingUpdater}});
    const std::string nested = makePackage("nested.zip", {{"sub/updater.sh", kRecordingUpdater}});
    // An entry below updater.sh turns that name into a folder when unpacked, so a mere check for
    // existence would not be enough.
    const std::string folder = makePackage("folder.zip", {{"updater.sh/inner", kRecordingUpdater}});
    const std::string upper = QString::fromStdString(Sha256::ofFile(good)).toUpper().toStdString();
    // The setUp of a row registers its handlers over those of the row before it; an address that a
    // row leaves alone keeps its earlier answer.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string expected;
    };
    const Case cases[] = {
        {"package 404",
         [&] { server.on("GET", "/proxy/launcher.zip", TestResponse::text(404, "")); },
         "Exception: Download failed: 404"},
        {"digest 404",
         [&] {
             // Registers the good pair first, then replaces only the digest's answer; the other
             // way round, serve() would undo the 404.
             serve("/proxy", good);
             server.on("GET", "/proxy/launcher.zip.sha256", TestResponse::text(404, ""));
         },
         "Exception: SHA256 file missing or empty"},
        {"blank digest", [&] { serve("/proxy", good, " \n\t\n"); },
         "Exception: SHA256 file missing or empty"},
        {"digest mismatch", [&] { serve("/proxy", good, std::string(64, 'a')); },
         "Exception: SHA256 mismatch"},
        {"digest with a prefix", [&] { serve("/proxy", good, "sha256:" + Sha256::ofFile(good)); },
         "Exception: SHA256 mismatch"},
        {"updater not at the top", [&] { serve("/proxy", nested); },
         "Exception: Updater updater.sh not found in package"},
        {"updater is a folder", [&] { serve("/proxy", folder); },
         "Exception: Updater updater.sh not found in package"},
        {"upper-case digest and file name", [&] { serve("/proxy", good, upper + "  package.zip"); },
         ""},
    };
    // Notable rows: "sha256:" stuck to the digest makes it part of the first word, so it does not
    // match. Upper-case digits do match, and the file name behind them is ignored. A digest that
    // is blank gets the same message as one that is absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        EXPECT_EQ(run(proxyInfo("3.0")), c.expected);
        // An exit must follow the one accepted row and none of the refused ones.
        EXPECT_EQ(exitCodes.size(), c.expected.empty() ? 1u : 0u);
    }
    // The failed runs left their folder behind: the nested package's staging stays.
    serve("/proxy", nested);
    run(proxyInfo("3.1"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(work("3.1", "staging/sub/updater.sh"))));
    // The check for the updater comes after unpacking but before run_updater is created, so the
    // staged files exist and that folder does not.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("3.1", "run_updater"))));
}

TEST_F(RunUpdateTest, ReportsTheDownloadThenEachPhaseUntilTheHandOver) {
    // Random bytes stay large in the ZIP file, so the download reports several times.
    std::string payload(600 * 1024, '\0');
    // The fixed seed gives the same payload, and so the same package, each time the test runs.
    std::mt19937 random(7);
    for (char& c : payload) c = static_cast<char>(random());
    const std::string package =
        makePackage("p.zip", {{"updater.sh", kRecordingUpdater}, {"payload.bin", payload}});
    // The reports count the bytes of the ZIP file, not of its unpacked content.
    const auto packageSize =
        static_cast<std::int64_t>(QFileInfo(QString::fromStdString(package)).size());
    std::vector<FlowProgress> reports;
    const auto record = [&](const FlowProgress& report) {
        // The hand-over is the last thing reported: nothing after the exit.
        EXPECT_TRUE(exitCodes.empty());
        reports.push_back(report);
    };

    // A digest that cannot match ends the first run during the check. The last report is then
    // Checking: the failure arrives as the exception and gets no report of its own.
    serve("/proxy", package, std::string(64, 'a'));
    EXPECT_EQ(errorOrEmpty([&] {
                  service.runUpdate(
                      "jwt-1", downloads.path(), proxyInfo("6.0"),
                      [this](int code) { exitCodes.push_back(code); }, record);
              }),
              "Exception: SHA256 mismatch");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (FlowProgress{FlowPhase::Checking, 0, std::nullopt}));

    // Only the reports need clearing: the failed run added no exit code, and the check inside
    // record relies on that list being empty.
    reports.clear();
    serve("/proxy", package);
    ASSERT_EQ(errorOrEmpty([&] {
                  service.runUpdate(
                      "jwt-1", downloads.path(), proxyInfo("6.0"),
                      [this](int code) { exitCodes.push_back(code); }, record);
              }),
              "");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    std::vector<FlowProgress> downloading;
    std::vector<FlowPhase> after;
    for (const FlowProgress& report : reports) {
        if (report.phase == FlowPhase::Downloading) {
            // Once another phase has begun, no late download report may follow, or a progress
            // display would jump back.
            EXPECT_TRUE(after.empty()) << "a download report after the download";
            downloading.push_back(report);
        } else {
            after.push_back(report.phase);
        }
    }
    ASSERT_GE(downloading.size(), 3u);
    EXPECT_EQ(downloading.front(), (FlowProgress{FlowPhase::Downloading, 0, packageSize}));
    EXPECT_EQ(downloading.back(), (FlowProgress{FlowPhase::Downloading, packageSize, packageSize}));
    // Each phase is reported exactly once and in this order; a Waiting or Retrying report would
    // also break the comparison.
    EXPECT_EQ(after, (std::vector<FlowPhase>{FlowPhase::Checking, FlowPhase::Unpacking,
                                             FlowPhase::Finishing}));
    EXPECT_TRUE(waitForUpdater("6.0"));
}

TEST_F(RunUpdateTest, ACancelStopsTheRunBeforeTheUpdaterStarts) {
    serve("/proxy", makePackage("p.zip", {{"updater.sh", kRecordingUpdater}}));
    for (const FlowPhase phase :
         {FlowPhase::Downloading, FlowPhase::Checking, FlowPhase::Unpacking}) {
        SCOPED_TRACE(static_cast<int>(phase));
        exitCodes.clear();
        // A new token for each pass, since the one before has already been canceled.
        CancelToken cancel;
        const std::string error = errorOrEmpty([&] {
            service.runUpdate(
                "jwt-1", downloads.path(), proxyInfo("7.0"),
                [this](int code) { exitCodes.push_back(code); },
                [&](const FlowProgress& report) {
                    // Cancels from within the report of the phase, on the thread that runs the
                    // update. The run therefore has to look at the token again after it has
                    // reported, even for Unpacking, its last phase before the updater is set up.
                    if (report.phase == phase) cancel.cancel();
                },
                &cancel);
        });
        // A cancellation has its own text without the "Exception: " prefix, so it can be told from
        // a failure.
        EXPECT_EQ(error, "Canceled");
        EXPECT_TRUE(exitCodes.empty());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("7.0", "run_updater"))));
    }
}

TEST_F(RunUpdateTest, NoSourceAtAllFailsWithThePlatformError) {
    ClientUpdateInfo info;
    info.latestVersion = "3.2";
    // Only spaces: after trimming, this counts as having no direct source, and no proxy address is
    // set either.
    info.downloadUrl = "   ";
    const std::string error = run(info);
    EXPECT_NE(error, "");
    // rfind with position 0 asks whether the text starts with the prefix. The failure must not be
    // one of the service's own messages; its wording is left open.
    EXPECT_EQ(error.rfind("Exception: ", 0), std::string::npos) << error;
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(RunUpdateTest, UnsafeVersionsAreRefusedBeforeAnythingIsFetched) {
    serve("/proxy", makePackage("p.zip", {{"updater.sh", kRecordingUpdater}}));
    // The refused texts hold separators, quotes, spaces, a line break, percent signs or a letter
    // outside ASCII, or consist of dots alone. The version becomes part of a folder name and an
    // argument of the updater, so it has to be plain in both places.
    for (const std::string version : {"1.0&calc", "1.0 beta", "..", ".", "", "../1.0", "1.0\\..\\x",
                                      "1.0\"", "1%PATH%", "1.0\n", "v\xc3\xa9"}) {
        SCOPED_TRACE(version);
        const std::string error = run(proxyInfo(version));
        // Compares only the beginning, because the refused version follows in the message.
        EXPECT_EQ(error.rfind("Exception: Refusing update version", 0), 0u) << error;
    }
    // The version is judged before the first request and before the update folder is created, so a
    // refusal leaves no trace.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(downloads.file("launcher_update"))));
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(RunUpdateTest, TheSafeVersionKeepsLettersDigitsAndDotDashUnderscore) {
    // The plus sign is allowed in a version but replaced by an underscore in the folder name;
    // other permitted characters stay as they are.
    EXPECT_EQ(ClientUpdateService::safeVersion("1.4.0+12"), "1.4.0_12");
    EXPECT_EQ(ClientUpdateService::safeVersion("v2_0-rc.1"), "v2_0-rc.1");
    // "1..2" is accepted while ".." alone is refused: two dots inside a longer name do not lead to
    // a parent folder.
    for (const std::string version : {"1.4.0+12", "V2_rc-1.0", "a", "1..2"}) {
        EXPECT_TRUE(ClientUpdateService::isSafeVersionText(version)) << version;
    }
}

TEST_F(RunUpdateTest, EachRunWorksInAFolderOfItsOwnAndClearsThoseOfFailedRuns) {
    // This updater just exits and never writes done, so there is nothing to wait for. Its old.txt
    // is the marker looked for after the second run.
    serve("/proxy", makePackage("first.zip", {{"updater.sh", "exit 0\n"}, {"old.txt", "1"}}));
    ASSERT_EQ(run(proxyInfo("4.0")), "");
    // Remembers the folder of the run that handed over, to recognize it after the next run has
    // cleaned up.
    const QString handedOver = runs("4.0").last();
    // A failed run of another version leaves its package, until the next run.
    serve("/proxy", makePackage("bad.zip", {{"updater.sh", "exit 0\n"}}), std::string(64, 'a'));
    ASSERT_EQ(run(proxyInfo("4.1")), "Exception: SHA256 mismatch");
    // The package of a failed run is still there right after the failure; clearing it is the work
    // of the next run.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(work("4.1", "package.zip"))));

    const std::string second = makePackage("second.zip", {{"updater.sh", kRecordingUpdater}});
    serve("/proxy", second);
    ASSERT_EQ(run(proxyInfo("4.0")), "");
    ASSERT_TRUE(waitForUpdater("4.0"));
    // The run that handed over keeps its folder (its updater may still be at work); the failed
    // one is gone; the new one has its own.
    const QStringList folders = runs("4.0");
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders.first(), handedOver);
    EXPECT_TRUE(runs("4.1").isEmpty());
    // work() picks the latest of the two folders, so these checks concern the second run.
    EXPECT_EQ(readFile(work("4.0", "package.zip")), readFile(second));
    // Staging belongs to a single run, so nothing from the first package can mix with the second.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("4.0", "staging/old.txt"))));
    EXPECT_EQ(readFile(work("4.0", "run_updater/updater.sh")), kRecordingUpdater);
    EXPECT_EQ(readFile(work("4.0", "run_updater/.launcher_lock")), "");
}

// Two runs at once, from two clicks or two launchers of the same user: the second one stops at
// once, before it fetches or writes anything.
TEST_F(RunUpdateTest, ASecondRunWhileOneRunsFailsAtOnce) {
    serve("/proxy", makePackage("p.zip", {{"updater.sh", kRecordingUpdater}}));
    // Two signals make the overlap certain: downloading says that the first run is under way, and
    // goOn holds it there until the second attempt is over. No sleeping is involved.
    std::promise<void> downloading;
    std::promise<void> goOn;
    std::string firstError = "(not ended)";
    std::thread first([&] {
        bool told = false;
        firstError = errorOrEmpty([&] {
            service.runUpdate(
                "jwt-1", downloads.path(), proxyInfo("8.0"),
                [this](int code) { exitCodes.push_back(code); },
                [&](const FlowProgress& report) {
                    // Only the first download report may pass. Setting a promise twice or taking
                    // its future twice throws, and the download reports more than once.
                    if (report.phase != FlowPhase::Downloading || told) return;
                    told = true;
                    downloading.set_value();
                    goOn.get_future().wait();
                });
        });
    });
    downloading.get_future().wait();
    // Taken while the first run is held inside its own report, so a change in the count can only
    // come from the second run.
    const std::size_t requestsBefore = server.requests().size();

    const std::string second = errorOrEmpty([&] {
        // A separate service object, as a second launcher would have: the guard must not live in a
        // member of the service.
        ClientUpdateService(server.baseUrl(), UpdateTrust(std::nullopt, {}))
            .runUpdate("jwt-1", downloads.path(), proxyInfo("8.1"), [](int) {});
    });
    const std::size_t requestsAfter = server.requests().size();
    // Has to come before the join, or both threads would wait for each other.
    goOn.set_value();
    first.join();

    EXPECT_EQ(second, "Exception: Another update is in progress");
    EXPECT_EQ(requestsAfter, requestsBefore);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(downloads.file("launcher_update/8.1"))));
    EXPECT_EQ(firstError, "");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(waitForUpdater("8.0"));
    // Once the first run has ended, the next one may go.
    EXPECT_EQ(run(proxyInfo("8.1")), "");
    EXPECT_TRUE(waitForUpdater("8.1"));
}

// The package's name given to other bytes between the check and the unpacking (as a second
// download finishing would do): what is unpacked is still exactly what was checked.
TEST_F(RunUpdateTest, APackageReplacedAfterItsCheckIsNotWhatIsUnpacked) {
    const std::string checked = makePackage("checked.zip", {{"updater.sh", kRecordingUpdater}});
    const std::string other =
        makePackage("other.zip", {{"updater.sh", "echo never > owned.txt\n"}, {"evil.txt", "x"}});
    serve("/proxy", checked);
    const std::string error = errorOrEmpty([&] {
        service.runUpdate(
            "jwt-1", downloads.path(), proxyInfo("9.0"),
            [this](int code) { exitCodes.push_back(code); },
            [&](const FlowProgress& report) {
                // The Unpacking report comes after the digest check and before the archive is read
                // for unpacking, which is exactly the moment to test.
                if (report.phase != FlowPhase::Unpacking) return;
                const std::string replacement = work("9.0", "replacement.zip");
                ASSERT_TRUE(QFile::copy(QString::fromStdString(other),
                                        QString::fromStdString(replacement)));
                // Renaming puts a different file under the package's name in one step, and leaves
                // the bytes of the old file alone for whoever still has it open. Writing into
                // package.zip would change those bytes instead.
                std::filesystem::rename(replacement, work("9.0", "package.zip"));
            });
    });
    ASSERT_EQ(error, "");
    // Proves that the exchange took place; otherwise the checks after it would pass without
    // testing anything.
    EXPECT_EQ(readFile(work("9.0", "package.zip")), readFile(other));
    // The staged updater is the checked one although the name now leads elsewhere, so the
    // unpacking did not open the package anew by its name.
    EXPECT_EQ(readFile(work("9.0", "staging/updater.sh")), kRecordingUpdater);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("9.0", "staging/evil.txt"))));
    EXPECT_TRUE(waitForUpdater("9.0"));
}

// The update ends the process: it waits while an install, update or uninstall runs, and can be
// canceled while it waits.
TEST_F(RunUpdateTest, WaitsForARunningFlowAndCanBeCanceledMeanwhile) {
    serve("/proxy", makePackage("p.zip", {{"updater.sh", kRecordingUpdater}}));
    for (const bool cancelWhileWaiting : {true, false}) {
        SCOPED_TRACE(cancelWhileWaiting ? "canceled" : "let through");
        exitCodes.clear();
        server.clearRequests();
        // Takes the turn as a running install would and holds it until reset().
        std::optional<FlowTurn> install(std::in_place);
        CancelToken cancel;
        std::promise<void> waiting;
        std::string error = "(not ended)";
        const std::string version = cancelWhileWaiting ? "10.0" : "10.1";
        std::thread update([&] {
            error = errorOrEmpty([&] {
                service.runUpdate(
                    "jwt-1", downloads.path(), proxyInfo(version),
                    [this](int code) { exitCodes.push_back(code); },
                    [&](const FlowProgress& report) {
                        // Expects the waiting to be reported once: a second set_value would throw
                        // into the run.
                        if (report.phase == FlowPhase::Waiting) waiting.set_value();
                    },
                    &cancel);
            });
        });
        if (waiting.get_future().wait_for(60s) != std::future_status::ready) {
            // On this way out the turn is released and the thread joined first, because destroying
            // a thread that is still joinable ends the whole program.
            install.reset();
            update.join();
            FAIL() << "the update did not wait for the running flow: " << error;
        }
        // Nothing is fetched while the flow runs.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(server.requests().empty());
        if (cancelWhileWaiting) {
            // The turn is still held here, so only the cancellation can end the wait.
            cancel.cancel();
        } else {
            install.reset();
        }
        update.join();
        // Ends the turn in the canceled pass; in the other one it was released already, and this
        // does nothing.
        install.reset();
        if (cancelWhileWaiting) {
            EXPECT_EQ(error, "Canceled");
            EXPECT_TRUE(exitCodes.empty());
            // The run was canceled while it waited, so it never got as far as fetching.
            EXPECT_TRUE(server.requests().empty());
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(exitCodes, std::vector<int>{0});
            EXPECT_TRUE(waitForUpdater(version));
        }
    }
}

TEST_F(RunUpdateTest, APackageEntryOutsideTheStagingFolderIsRefused) {
    serve("/proxy",
          makePackage("evil.zip", {{"updater.sh", kRecordingUpdater}, {"../../escaped.txt", "x"}}));
    const std::string error = run(proxyInfo("5.0"));
    // Only the fact of a failure is required; its wording is left open.
    EXPECT_NE(error, "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(downloads.file("escaped.txt"))));
    // No staging folder remains: the package is refused as a whole, the good entry included.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("5.0", "staging"))));
    EXPECT_TRUE(exitCodes.empty());
}

// ---------------------------------------------------------------- signed updates

// A launcher that demands its publisher's signature, running version 1.0.0.
class SignedRunUpdateTest : public RunUpdateTest {
protected:
    const UpdateSigner& publisher() const {
        // Created once for the whole process, so the key the service trusts and the key that signs
        // the packages are the same pair in every test.
        static const UpdateSigner signer = UpdateSigner::generate();
        return signer;
    }
    UpdateTrust publisherTrust() const {
        // Besides the key, the trust gets a function that names the running version. Offered
        // versions must be newer than the 1.0.0 it returns.
        return UpdateTrust(UpdatePublicKey::fromBase64(publisher().publicKeyBase64()),
                           [] { return std::string("1.0.0"); });
    }

    // Serves a package with its digest and with sigBody as its signature file (none: 404).
    void serveSigned(const std::string& prefix, const std::string& package,
                     const std::optional<std::string>& sigBody) {
        // Reuses the unsigned setup, so package and digest agree and the signature alone decides
        // the outcome.
        serve(prefix, package);
        if (sigBody) {
            server.on("GET", prefix + "/launcher.zip.sig", TestResponse::text(200, *sigBody));
        } else {
            server.on("GET", prefix + "/launcher.zip.sig", TestResponse::text(404, "Not found"));
        }
    }

    std::string signatureOf(const std::string& package, const std::string& version,
                            const std::string& platform = kPlatformId) const {
        // The signature covers three things together: the version, the platform and the package's
        // digest. Changing any of them needs a new signature.
        return publisher().signatureFile(version, platform, Sha256::ofFile(package));
    }

    // The initializer may already call publisherTrust(), since the key pair is a static of its
    // function and the server belongs to the base class, which is built first.
    ClientUpdateService signedService{server.baseUrl(), publisherTrust()};

    std::string runSigned(const ClientUpdateInfo& info) {
        // Works like run(), but on the service that demands signatures and with a fixed token.
        exitCodes.clear();
        return errorOrEmpty([&] {
            signedService.runUpdate("jwt-1", downloads.path(), info,
                                    [this](int code) { exitCodes.push_back(code); });
        });
    }
};

TEST_F(SignedRunUpdateTest, AGoodSignatureFromTheProxyOrTheDirectSourceRuns) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    // The signed version is the published text with its plus sign, not the folder form 2.0.0_1.
    serveSigned("/proxy", package, signatureOf(package, "2.0.0+1"));
    ASSERT_EQ(runSigned(proxyInfo("2.0.0+1")), "");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_TRUE(waitForUpdater("2.0.0_1"));
    // Fetched beside the package, with the package's credentials.
    EXPECT_EQ(authorizationOf(server, "GET", "/proxy/launcher.zip.sig"), "Bearer jwt-1");

    server.clearRequests();
    // White space around the signature must not matter, so that line ends added by an editor or a
    // server do no harm.
    serveSigned("/direct", package, "\n" + signatureOf(package, "2.0.1") + "  \r\n");
    ClientUpdateInfo direct = proxyInfo("2.0.1");
    direct.downloadUrl = server.url("/direct/launcher.zip");
    direct.sha256Url = server.url("/direct/launcher.zip.sha256");
    ASSERT_EQ(runSigned(direct), "");
    ASSERT_TRUE(waitForUpdater("2.0.1"));
    // The signature follows the package: from the direct source it is fetched without the token,
    // and the proxy is not asked for it.
    EXPECT_EQ(authorizationOf(server, "GET", "/direct/launcher.zip.sig"), "(none)");
    EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip.sig"), 0);
}

// A direct link with a query, such as a CDN's signed link: the signature is fetched from the
// package's path plus ".sig", with the same query.
TEST_F(SignedRunUpdateTest, TheSignatureOfALinkWithAQueryKeepsTheQueryAfterItsPath) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    serveSigned("/direct", package, signatureOf(package, "2.1.0"));
    // The escaped slash %2F has to arrive unchanged, because links of this kind are often valid
    // only in their exact spelling.
    const std::string query = "?expires=1900000000&signature=ab%2Fcd";
    ClientUpdateInfo direct = proxyInfo("2.1.0");
    direct.downloadUrl = server.url("/direct/launcher.zip" + query);
    // The digest address is given in full by the update document; only the signature's address is
    // derived.
    direct.sha256Url = server.url("/direct/launcher.zip.sha256" + query);
    ASSERT_EQ(runSigned(direct), "");
    ASSERT_TRUE(waitForUpdater("2.1.0"));
    std::vector<std::string> signatureTargets;
    for (const TestRequest& request : server.requests()) {
        // Selects by path, which has no query, but collects the target, which has it.
        if (request.path.ends_with(".sig")) signatureTargets.push_back(request.target);
    }
    EXPECT_EQ(signatureTargets, std::vector<std::string>{"/direct/launcher.zip.sig" + query});
}

struct SignatureUrlCase {
    std::string name;
    std::string packageUrl;
    std::string expected;
};

// GoogleTest calls this to print a parameter; the name is easier to read than its default output
// for a struct.
void PrintTo(const SignatureUrlCase& c, std::ostream* out) { *out << c.name; }

class SignatureUrlTest : public testing::TestWithParam<SignatureUrlCase> {};

// A pure function of the text, so it is tested without a server.
TEST_P(SignatureUrlTest, AddsSigToThePathOnly) {
    EXPECT_EQ(ClientUpdateService::signatureUrlOf(GetParam().packageUrl), GetParam().expected);
}

// The suffix goes in before the first ? or #, whichever comes first: p.zip?x=1#f becomes
// p.zip.sig?x=1#f. Later slashes and dots, as in ?next=/a/b.zip, must not be mistaken for the
// path, and a question mark with nothing after it stays.
INSTANTIATE_TEST_SUITE_P(
    Urls, SignatureUrlTest,
    testing::Values(
        SignatureUrlCase{"PlainPath", "https://h/c/p.zip", "https://h/c/p.zip.sig"},
        SignatureUrlCase{"Query", "https://h/p.zip?x=1", "https://h/p.zip.sig?x=1"},
        SignatureUrlCase{"QueryWithSlashesAndDots", "https://h/p.zip?next=/a/b.zip&v=1.2",
                         "https://h/p.zip.sig?next=/a/b.zip&v=1.2"},
        SignatureUrlCase{"Fragment", "https://h/p.zip#part", "https://h/p.zip.sig#part"},
        SignatureUrlCase{"QueryAndFragment", "https://h/p.zip?x=1#f", "https://h/p.zip.sig?x=1#f"},
        SignatureUrlCase{"EmptyQuery", "https://h/p.zip?", "https://h/p.zip.sig?"}),
    [](const testing::TestParamInfo<SignatureUrlCase>& info) { return info.param.name; });

// Describes one way for a signature file to be wrong. The file is produced by a function because
// the publisher's key and the package's digest exist only once the test runs.
struct BadSignatureCase {
    std::string name;
    // The signature file served (nullopt: none), given the publisher's key, the digest of the
    // package it signs and the version the update document names.
    std::function<std::optional<std::string>(const UpdateSigner& publisher,
                                             const std::string& sha256, const std::string& version)>
        signatureFile;
    std::string expected;
    // The status the signature file is answered with.
    int status = 200;
    // Serves another package, with its own correct digest file, after signing.
    bool packageChangedAfterSigning = false;
};

void PrintTo(const BadSignatureCase& c, std::ostream* out) { *out << c.name; }

// The base fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class BadSignatureTest : public SignedRunUpdateTest,
                         public testing::WithParamInterface<BadSignatureCase> {};

TEST_P(BadSignatureTest, IsRefusedBeforeUnpackingAndNothingStarts) {
    const BadSignatureCase& c = GetParam();
    const std::string version = "2.0.0";
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    // With a changed package, the digest file fits what is served while the signature still covers
    // the first package. The digest check therefore passes, and only the signature can stop the
    // run.
    const std::string served =
        c.packageChangedAfterSigning
            ? makePackage("changed.zip", {{"updater.sh", kRecordingUpdater}, {"x", "evil"}})
            : package;
    serve("/proxy", served);
    const auto signature = c.signatureFile(publisher(), Sha256::ofFile(package), version);
    // Registered for each row, also when there is no file, so the status of the answer is the one
    // the row asks for.
    server.on("GET", "/proxy/launcher.zip.sig",
              signature ? TestResponse::text(c.status, *signature)
                        : TestResponse::text(c.status, "Not found"));

    EXPECT_EQ(runSigned(proxyInfo(version)), c.expected);
    EXPECT_TRUE(exitCodes.empty());
    // Downloaded and checked against its digest, then refused: never unpacked, never run.
    EXPECT_EQ(readFile(work(version, "package.zip")), readFile(served));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work(version, "staging"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work(version, "run_updater"))));
    // Asked for exactly once: even a 500 is not tried again.
    EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip.sig"), 1);
}

// Two messages: missing when no usable answer came or it was blank, and invalid when there was
// content that does not prove this package, version and platform.
const std::string kMissing = "Exception: Update signature missing";
const std::string kInvalid = "Exception: Update signature invalid";

std::optional<std::string> noFile(const UpdateSigner&, const std::string&, const std::string&) {
    return std::nullopt;
}

// Gives the lambdas below the optional return type that the case's function expects.
std::optional<std::string> text(const std::string& body) { return body; }

std::optional<std::string> goodFile(const UpdateSigner& publisher, const std::string& sha256,
                                    const std::string& version) {
    return publisher.signatureFile(version, kPlatformId, sha256);
}

// ServerError sends a perfectly good signature, but with status 500, so its content does not
// count. TooLargeToBeOne is a good signature followed by 8192 spaces: trimming would make it
// valid, so the size has to be judged before that. The rows for another version or platform have
// the right key and digest, and fail only because the signed statement names something else.
INSTANTIATE_TEST_SUITE_P(
    Signatures, BadSignatureTest,
    testing::Values(
        BadSignatureCase{"Missing", noFile, kMissing, 404},
        BadSignatureCase{"Gone", noFile, kMissing, 410},
        BadSignatureCase{"ServerError", goodFile, kMissing, 500},
        BadSignatureCase{"Empty", [](auto&, auto&, auto&) { return text(""); }, kMissing},
        BadSignatureCase{"Blank", [](auto&, auto&, auto&) { return text(" \r\n\t"); }, kMissing},
        BadSignatureCase{"Truncated",
                         [](auto& publisher, auto& sha256, auto& version) {
                             return text(goodFile(publisher, sha256, version)->substr(0, 60));
                         },
                         kInvalid},
        BadSignatureCase{
            "Garbage",
            [](auto&, auto&, auto&) { return text("this is no signature at all, only some text"); },
            kInvalid},
        BadSignatureCase{"RawBytesInsteadOfBase64",
                         [](auto& publisher, auto& sha256, auto& version) {
                             return text(publisher.sign(
                                 updateSignatureStatement(version, kPlatformId, sha256)));
                         },
                         kInvalid},
        BadSignatureCase{"TooLargeToBeOne",
                         [](auto& publisher, auto& sha256, auto& version) {
                             return text(*goodFile(publisher, sha256, version) +
                                         std::string(8 * 1024, ' '));
                         },
                         kInvalid},
        BadSignatureCase{"SignedByAnotherKey",
                         [](auto&, auto& sha256, auto& version) {
                             return goodFile(UpdateSigner::generate(), sha256, version);
                         },
                         kInvalid},
        BadSignatureCase{"SignedForAnotherVersion",
                         [](auto& publisher, auto& sha256, auto&) {
                             return goodFile(publisher, sha256, "2.0.1");
                         },
                         kInvalid},
        // The right package, signed back when it was released as an older version.
        BadSignatureCase{"SignedForAnOlderVersion",
                         [](auto& publisher, auto& sha256, auto&) {
                             return goodFile(publisher, sha256, "1.5.0");
                         },
                         kInvalid},
        BadSignatureCase{"SignedForAnotherPlatform",
                         [](auto& publisher, auto& sha256, auto& version) {
                             return text(publisher.signatureFile(version, "beos-x64", sha256));
                         },
                         kInvalid},
        BadSignatureCase{"PackageChangedAfterSigning", goodFile, kInvalid, 200, true}),
    [](const testing::TestParamInfo<BadSignatureCase>& info) { return info.param.name; });

TEST_F(SignedRunUpdateTest, AnOlderOrEqualVersionIsRefusedBeforeAnythingIsFetched) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    // These compare as not newer than 1.0.0: a leading v is ignored, missing or extra zero parts
    // make no difference, a pre-release such as 1.0.0-rc.1 does not come after its release, and
    // build information after the plus sign does not count. Parts compare as numbers, and 0.10.0
    // is older because its first part is.
    for (const std::string version :
         {"0.9.0", "1.0.0", "v1.0", "1.0.0.0", "1.0.0-rc.1", "1.0.0+build.2", "0.10.0-hotfix"}) {
        SCOPED_TRACE(version);
        // Validly signed: an old release, pushed back.
        serveSigned("/proxy", package, signatureOf(package, version));
        EXPECT_EQ(runSigned(proxyInfo(version)),
                  "Exception: Refusing update to an older or equal version " + version +
                      " (this is 1.0.0)");
    }
    // The signatures were good, yet not one request was sent: the version comes from the update
    // document and is compared first.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(downloads.file("launcher_update"))));
    EXPECT_TRUE(exitCodes.empty());
}

// Uses run(), and so the service without a key, inside the signed fixture: with no publisher key,
// neither the signature nor the age of the version is checked.
TEST_F(SignedRunUpdateTest, WithoutAKeyOldVersionsAndUnsignedPackagesRunAsBefore) {
    const std::string package = makePackage("p.zip", {{"updater.sh", kRecordingUpdater}});
    // The signature's address answers 404, which would end a run that asked for it.
    serveSigned("/proxy", package, std::nullopt);
    ASSERT_EQ(run(proxyInfo("0.9.0")), "");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(waitForUpdater("0.9.0"));
    EXPECT_EQ(countOf(server, "GET", "/proxy/launcher.zip.sig"), 0);
}

}  // namespace
