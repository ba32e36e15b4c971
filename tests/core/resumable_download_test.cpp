/*
 * Runs real installs of a small demo app against a local server that breaks its answers on
 * purpose, then checks the requests, the bytes sent and the files left on disk. A fixture builds
 * the archive, and each install test starts the server with serve(), scripts its faults and then
 * installs, in that order, since the app's download URL comes from the running server. Tables of
 * cases drive three parameterised tests: interrupted downloads, servers that cannot be finished
 * against, and partial files found before an install. The last tests check the retry rules
 * directly, without a server: Retry-After parsing, backoff delays and the retryable statuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "errors.h"
#include "models/catalog.h"
#include "net/http_client.h"
#include "services/download_retry.h"
#include "services/install_service.h"
#include "services/launcher_log.h"
#include "services/partial_download_record.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/flaky_file_server.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/thrown_text.h"

namespace {

using Step = FlakyFileServer::Step;
using Validator = FlakyFileServer::Validator;
using namespace std::chrono_literals;


// The production policy with its waits shortened: backoffs of milliseconds, a stall limit of
// a second (the shortest the HTTP library measures), and Retry-After as the server says.
DownloadRetryPolicy fastPolicy() {
    // Fields not set here keep their defaults, among them the limit of five attempts that the
    // tables below count on.
    DownloadRetryPolicy policy;
    policy.backoffBase = 10ms;
    policy.stallLimit = 1s;
    return policy;
}

// Must stay below the archive's size, a little over 1 MiB, so that a cut here leaves a real
// remainder to fetch. It is also under the share of progress that starts the attempt count over.
constexpr std::uint64_t kCut = 300'000;

// An app installed from a 1 MiB archive served by a server that breaks as told.
class ResumableInstallTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the app data folder exists
    // before the state service and outlives it. In the same way, work must come before archive,
    // whose initialiser calls it.
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TempDir work;
    std::string archive = work.file("demo.zip");
    // Null until serve() runs; demo(), install() and the request helpers dereference it.
    std::unique_ptr<FlakyFileServer> server;
    // Grows across installs within one test, so a test that installs twice must clear it to see
    // only the second run's reports.
    std::vector<FlowProgress> reports;

    void SetUp() override {
        states.load();
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
            .file("bin/app.exe", "program")
            .file("data.bin", noise(1024 * 1024))
            .close();
    }

    // Replaces any earlier server along with its request list. A test that rebuilds the archive
    // does so before calling this.
    void serve(Validator validator = Validator::StrongEtag) {
        server = std::make_unique<FlakyFileServer>(archive, validator);
    }

    std::string downloads() const { return appData.baseDir() + "/downloads"; }
    std::string partial() const { return downloads() + "/demo.part"; }
    std::string record() const { return downloads() + "/demo.part.json"; }
    // Read from disk at each call, so it follows a test that rebuilds the archive at another size.
    std::uint64_t archiveSize() const { return std::filesystem::file_size(archive); }

    // The digest is computed from the archive as it is at the time of the call, so a rebuilt
    // archive still gets a matching one. Needs a running server for the URL.
    CatalogApp demo(const std::string& sha256 = "") const {
        return CatalogApp::fromJson(
            Json{{"id", "demo"},
                 {"name", "Demo"},
                 {"latest", {{"version", "1.0.0"}}},
                 {"launch", {{"type", "executable"}, {"entry", "bin/app.exe"}}},
                 {"asset",
                  {{"name", "demo.zip"},
                   {"downloadUrl", server->url("/files/demo.zip")},
                   {"sha256", sha256.empty() ? Sha256::ofFile(archive) : sha256}}}});
    }

    // Builds a new InstallService each time, so a second install can continue a download only from
    // what the first left on disk. Exceptions pass through to the caller.
    void install(const CancelToken* cancel = nullptr) {
        InstallService(states, std::nullopt, fastPolicy())
            .installApp(
                demo(), [&](const FlowProgress& report) { reports.push_back(report); }, cancel);
    }

    // One status per request, in the order the server saw them; the length of the list is
    // therefore also the number of requests made.
    std::vector<int> statuses() const {
        std::vector<int> result;
        for (const auto& seen : server->requests()) result.push_back(seen.status);
        return result;
    }
    // Tells what the client asked for, not what it got: a range request answered with the whole
    // file still counts as true here, beside a 200 in statuses().
    std::vector<bool> ranged() const {
        std::vector<bool> result;
        for (const auto& seen : server->requests()) result.push_back(seen.range.has_value());
        return result;
    }

    // A finished install must leave the whole archive under its final name and neither the partial
    // file nor its record, or a later run could pick up stale bytes.
    void expectInstalled() {
        EXPECT_EQ(readBytes(appData.baseDir() + "/apps/demo/bin/app.exe"), "program");
        EXPECT_TRUE(states.load().installedApps.find("demo")->installed);
        EXPECT_EQ(Sha256::ofFile(downloads() + "/demo.zip"), Sha256::ofFile(archive));
        EXPECT_FALSE(std::filesystem::exists(partial()));
        EXPECT_FALSE(std::filesystem::exists(record()));
    }
};

// --- a table of interruptions ----------------------------------------------------------------

struct Interruption {
    const char* name;
    Validator validator;
    // One step is used up per request, in order; requests after the last step are answered
    // normally. That is why a single drop is enough for a case that expects 200 and then 206.
    std::vector<Step> steps;
    // What the server answered, request by request, and which requests asked for a range.
    std::vector<int> statuses;
    std::vector<bool> ranged;
    // Empty: the install succeeds; else the start of its error text.
    std::string error;
    // Whether a failed install kept its partial file and record for the next one.
    bool partialKept = false;
    // Whether no byte was sent twice.
    bool noWaste = false;
};

// Each case runs on a fresh fixture, with its own folders, archive and server, so no partial file
// leaks from one case to the next.
class InterruptionTest : public ResumableInstallTest,
                         public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptionTest, EndsAsExpected) {
    const Interruption& c = GetParam();
    serve(c.validator);
    server->script(c.steps);
    // The error is captured as text, with "(no error)" standing for success, so that the request
    // lists are compared first, whether or not the install failed.
    const std::string error = thrownText([&] { install(); });
    EXPECT_EQ(statuses(), c.statuses);
    EXPECT_EQ(ranged(), c.ranged);
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        expectInstalled();
    } else {
        // Compares only the start, since rfind with position 0 can match nowhere else. The rest of
        // a message may hold figures that vary, such as byte counts.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // The partial file and its record must be kept or deleted together: without the record,
        // the next run does not continue the bytes.
        EXPECT_EQ(std::filesystem::exists(partial()), c.partialKept);
        EXPECT_EQ(std::filesystem::exists(record()), c.partialKept);
        EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/apps/demo"));
    }
    // For five drops of 100,000 bytes the server must have sent 500,000 in all, the exact size of
    // the kept partial. Any restart from zero would push the sum above it.
    if (c.noWaste) {
        // Every byte crossed the wire once: into the finished file, or into the kept partial.
        EXPECT_EQ(server->bytesSent(),
                  c.error.empty() ? archiveSize() : std::filesystem::file_size(partial()));
    }
    // A continued request starts exactly where the kept bytes end.
    const auto seen = server->requests();
    // Applies only when the first answer was dropped at a known offset and the client did ask for
    // a range. With a cut at 300,000 the header must be "bytes=300000-", because the first 300,000
    // bytes are numbers 0 to 299,999.
    if (seen.size() > 1 && seen[1].range && c.steps[0].dropAfter) {
        EXPECT_EQ(*seen[1].range, "bytes=" + std::to_string(*c.steps[0].dropAfter) + "-");
    }
}

// Counts the bytes of this one answer, not the offset in the file: a resumed answer that starts at
// 100,000 and drops after 100,000 leaves 200,000 bytes on disk.
Step dropAfter(std::uint64_t bytes) {
    Step step;
    step.dropAfter = bytes;
    return step;
}

Step status(int code, std::vector<std::string> headers = {}) {
    Step step;
    step.status = code;
    step.headers = std::move(headers);
    return step;
}

// Takes the step by value and returns the changed copy, so a table entry can combine faults in a
// single expression, such as a drop and a changed validator.
template <typename Change>
Step with(Step step, Change change) {
    change(step);
    return step;
}

// The cases fall into three outcomes. A drop or stall with a strong ETag or a Last-Modified
// continues by range; a missing, refused or unsuitable range starts again from zero; a 403, a 404
// or a wrong digest ends the run at once. A 206 that does not fit costs one more request, because
// its body is dropped and the whole file is asked for, giving 200, 206, 200. Retryable statuses
// use up attempts, so five in a row end the run with the last one.
INSTANTIATE_TEST_SUITE_P(
    Downloads, InterruptionTest,
    ::testing::Values(
        Interruption{"DropAfterNBytesResumes",
                     Validator::StrongEtag,
                     {dropAfter(kCut)},
                     {200, 206},
                     {false, true},
                     "",
                     false,
                     true},
        Interruption{"LastModifiedServesAsValidator",
                     Validator::LastModified,
                     {dropAfter(kCut)},
                     {200, 206},
                     {false, true},
                     "",
                     false,
                     true},
        Interruption{"WeakEtagIsNoValidatorSoItRestarts",
                     Validator::WeakEtag,
                     {dropAfter(kCut)},
                     {200, 200},
                     {false, false},
                     ""},
        Interruption{"ServerWithoutRangeSupportRestarts",
                     Validator::StrongEtag,
                     {dropAfter(kCut), with(Step{}, [](Step& s) { s.ignoreRange = true; })},
                     {200, 200},
                     {false, true},
                     ""},
        Interruption{"ValidatorChangedRestarts",
                     Validator::StrongEtag,
                     {with(dropAfter(kCut), [](Step& s) { s.changeValidatorAfter = true; })},
                     {200, 200},
                     {false, true},
                     ""},
        // The file changed between the two requests and the server ignores If-Range: its 206
        // carries the new validator, so the other version's bytes are not spliced on (they would
        // fail the digest after a wasted download); a fresh whole file is asked for instead.
        Interruption{"RangeOfAnotherVersionRestarts",
                     Validator::StrongEtag,
                     {with(dropAfter(kCut), [](Step& s) { s.changeValidatorAfter = true; }),
                      with(Step{},
                           [](Step& s) {
                               s.ignoreIfRange = true;
                               // Makes the second answer's bytes differ from the archive, so
                               // splicing them on would surface as a digest error instead of
                               // passing unnoticed.
                               s.corrupt = true;
                           })},
                     {200, 206, 200},
                     {false, true, false},
                     ""},
        Interruption{"RangeOfAnotherLastModifiedRestarts",
                     Validator::LastModified,
                     {with(dropAfter(kCut), [](Step& s) { s.changeValidatorAfter = true; }),
                      with(Step{},
                           [](Step& s) {
                               // Same situation as the case above, but the change has to be
                               // noticed by comparing Last-Modified, as this server sends no ETag
                               // to go by.
                               s.ignoreIfRange = true;
                               s.corrupt = true;
                           })},
                     {200, 206, 200},
                     {false, true, false},
                     ""},
        Interruption{"RangeNotSatisfiableRestarts",
                     Validator::StrongEtag,
                     {dropAfter(kCut), status(416)},
                     {200, 416, 200},
                     {false, true, false},
                     ""},
        Interruption{"RangeForOtherBytesRestarts",
                     Validator::StrongEtag,
                     {dropAfter(kCut), with(Step{}, [](Step& s) { s.wrongRangeStart = true; })},
                     {200, 206, 200},
                     {false, true, false},
                     ""},
        Interruption{"Status503WithRetryAfterThen200",
                     Validator::StrongEtag,
                     {status(503, {"Retry-After: 1"})},
                     {503, 200},
                     {false, false},
                     "",
                     false,
                     true},
        Interruption{"NotFoundIsNotRetried",
                     Validator::StrongEtag,
                     {status(404)},
                     {404},
                     {false},
                     "Download failed: 404"},
        Interruption{"ForbiddenIsNotRetried",
                     Validator::StrongEtag,
                     {status(403)},
                     {403},
                     {false},
                     "Download failed: 403"},
        Interruption{"StallThenRecovery",
                     Validator::StrongEtag,
                     {with(Step{},
                           [](Step& s) {
                               s.stallAfter = kCut;
                               // Well above the one-second stall limit, so the client has to give
                               // up by itself and reconnect. With a pause shorter than the limit,
                               // the first answer would simply go on and no second request would
                               // be seen.
                               s.stallFor = 4s;
                           })},
                     {200, 206},
                     {false, true},
                     "",
                     false,
                     true},
        Interruption{"FiveDropsInARowFailWithTheLastErrorAndKeepThePartial",
                     Validator::StrongEtag,
                     {dropAfter(100'000), dropAfter(100'000), dropAfter(100'000),
                      dropAfter(100'000), dropAfter(100'000)},
                     {200, 206, 206, 206, 206},
                     {false, true, true, true, true},
                     "transfer closed with",
                     true,
                     true},
        Interruption{"FiveServerErrorsFailWithTheLastStatus",
                     Validator::StrongEtag,
                     {status(500), status(502), status(504), status(429), status(503)},
                     {500, 502, 504, 429, 503},
                     {false, false, false, false, false},
                     "Download failed: 503"},
        Interruption{"DigestMismatchAfterResumeDeletesThePartialWithoutRetry",
                     Validator::StrongEtag,
                     {with(dropAfter(kCut), [](Step& s) { s.corrupt = true; })},
                     {200, 206},
                     {false, true},
                     "SHA256 mismatch",
                     false}),
    [](const ::testing::TestParamInfo<Interruption>& info) {
        // Becomes part of the test's name, so each case name must be unique and made of letters
        // and digits only.
        return std::string(info.param.name);
    });

// More drops than attempts, but each after a good share: every drop starts the count over, so
// the install finishes, and no byte crosses the wire twice.
TEST_F(ResumableInstallTest, ADropAfterEachGoodShareDoesNotUseUpTheAttempts) {
    // Overwrites the archive from SetUp. It has to happen before serve() and install(), so that
    // the served file and the expected digest agree.
    ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
        .file("bin/app.exe", "program")
        .file("data.bin", noise(7 * 1024 * 1024))
        .close();
    serve();
    // One byte over 1 MiB makes each share large enough to start the attempt count over. Seven
    // shares come to 7 MiB + 7 bytes, just short of the archive with its zip headers, so an eighth
    // request brings the small rest.
    server->dropEvery(1024 * 1024 + 1);
    install();
    EXPECT_EQ(server->requests().size(), 8u);
    EXPECT_EQ(server->bytesSent(), archiveSize());
    expectInstalled();
}

// Servers against which a run can never finish: it must end with an error after a few requests,
// not go on at full speed. Each breaks every full answer after more than 1 MiB.
struct Unfinishable {
    const char* name;
    Validator validator;
    // Called once the server runs and before the install starts, so it can set lasting behaviour
    // as well as a script.
    std::function<void(FlakyFileServer& server)> setUp;
    std::string error;
    // An exact count, not an upper limit: the run must stop neither earlier nor later.
    std::size_t requests;
    // Whether the bytes stay for a later run to continue.
    bool partialKept;
};

// GoogleTest finds this by argument type and prints the case's name; without it, a parameter with
// no printer of its own is shown as a dump of raw bytes.
void PrintTo(const Unfinishable& c, std::ostream* out) { *out << c.name; }

class UnfinishableTest : public ResumableInstallTest,
                         public ::testing::WithParamInterface<Unfinishable> {};

TEST_P(UnfinishableTest, EndsWithAnErrorAfterAFewRequests) {
    const Unfinishable& c = GetParam();
    // 6 MiB, so that even the furthest break in the table, at 5 MiB + 5 bytes, still falls inside
    // the file.
    ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
        .file("bin/app.exe", "program")
        .file("data.bin", noise(6 * 1024 * 1024))
        .close();
    serve(c.validator);
    c.setUp(*server);
    // A run that never ends is stopped here, so that it fails the test instead of hanging it.
    CancelToken watchdog;
    const std::string error = thrownText([&] {
        InstallService(states, std::nullopt, fastPolicy())
            .installApp(
                demo(),
                [&](const FlowProgress&) {
                    // Far above the five requests the cases expect, so it fires only in a runaway
                    // run. The cancellation then shows up as a different error text and request
                    // count.
                    if (server->requests().size() > 50) watchdog.cancel();
                },
                &watchdog);
    });
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(server->requests().size(), c.requests);
    EXPECT_EQ(std::filesystem::exists(partial()), c.partialKept);
    EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/apps/demo"));
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// Two separate limits are at work. Bytes fetched again up to an earlier break do not count as
// progress, so breaking at the same place uses up the five attempts. Breaking further each time
// does count, so only the limit on starting over can end that run.
INSTANTIATE_TEST_SUITE_P(
    Servers, UnfinishableTest,
    ::testing::Values(
        // Nothing to continue with: each attempt starts over and breaks where the last did.
        // It runs out of attempts with the connection's own error. The bytes stay, as after
        // any broken download, but without a record no later run continues them.
        Unfinishable{"BreaksAtTheSamePlaceWithoutValidator", Validator::None,
                     [](FlakyFileServer& server) { server.dropEvery(kMiB + 1); },
                     "transfer closed with", 5, true},
        // Each range is refused, the whole file breaks again where it did before.
        Unfinishable{"RefusesEveryRange", Validator::StrongEtag,
                     [](FlakyFileServer& server) {
                         server.refuseRanges(true);
                         server.dropEvery(kMiB + 1);
                     },
                     "transfer closed with", 5, true},
        // Each start over gets further, but the run starts over at most four times.
        Unfinishable{"BreaksFurtherEachTimeWithoutValidator", Validator::None,
                     [](FlakyFileServer& server) {
                         // Each break lies 1 MiB + 1 byte beyond the one before, enough new
                         // progress to start the attempt count over. The first request plus four
                         // fresh starts make five, and the fifth break ends the run with its
                         // partial deleted.
                         server.script({dropAfter(kMiB + 1), dropAfter(2 * kMiB + 2),
                                        dropAfter(3 * kMiB + 3), dropAfter(4 * kMiB + 4),
                                        dropAfter(5 * kMiB + 5)});
                     },
                     "Download failed: started over from the beginning 4 times without "
                     "finishing; try again later",
                     5, false}),
    [](const ::testing::TestParamInfo<Unfinishable>& info) {
        return std::string(info.param.name);
    });

TEST_F(ResumableInstallTest, TheWaitIsReportedAsRetryingWithTheAttempt) {
    serve();
    server->script({status(503, {"Retry-After: 1"})});
    install();
    std::vector<FlowProgress> retrying;
    for (const FlowProgress& report : reports) {
        if (report.phase == FlowPhase::Retrying) retrying.push_back(report);
    }
    // Stops the test here when nothing was reported, as front() on an empty vector is undefined.
    ASSERT_FALSE(retrying.empty());
    // The number is that of the attempt about to start, not the one that failed, so the first wait
    // already says 2.
    EXPECT_EQ(retrying.front().attempt, 2);
    EXPECT_EQ(retrying.front().maxAttempts, 5);
    // This is the server's Retry-After; the policy's own backoff of about 10 ms would not give a
    // full second.
    EXPECT_EQ(retrying.front().retryInSeconds, 1);
    EXPECT_EQ(retryingText(retrying.front()), "retrying in 1 s (attempt 2 of 5)");
}

TEST_F(ResumableInstallTest, TheLogHasEachExchangeAndEachRetry) {
    LauncherLog::Options options;
    options.folder = work.file("logs");
    LauncherLog::start(options, "header\n");
    serve();
    // Gives three exchanges: 300,000 bytes and a drop, a 503 without a wait, then a 206 for the
    // rest. Each must leave its own line in the log.
    server->script({dropAfter(kCut), status(503, {"Retry-After: 0"})});
    install();
    // The log is closed before its file is read, so that the lines are complete.
    LauncherLog::stop();
    expectInstalled();
    const std::string log = readBytes(work.file("logs/launcher.log"));
    // "http://127.0.0.1:PORT/files/demo.zip" as the log names it: host, port and path.
    const std::string exchange = "HTTP GET " + server->url("/files/demo.zip").substr(7) + ": ";
    // The broken body, the refusal and the range that completes it, each with its figures.
    EXPECT_NE(log.find(exchange + "failed after " + std::to_string(kCut) + " bytes, "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(exchange + "503, 0 bytes, "), std::string::npos) << log;
    // The figure is the size of this one answer, not of the whole file.
    EXPECT_NE(log.find(exchange + "206, " + std::to_string(archiveSize() - kCut) + " bytes, "),
              std::string::npos)
        << log;
    // The delay is left out of the expected text because this wait comes from the randomised
    // backoff. The next one is exactly 0 ms, from the Retry-After header, and its 300,000 bytes
    // show that the 503 did not cost the kept part.
    EXPECT_NE(log.find("Download retry 2 of 5 in "), std::string::npos) << log;
    EXPECT_NE(log.find("Download retry 3 of 5 in 0 ms, at " + std::to_string(kCut) +
                       " bytes, after status 503"),
              std::string::npos)
        << log;
}

TEST_F(ResumableInstallTest, CancelEndsABackoffWait) {
    serve();
    // Long enough that a wait which ignored the cancel would be followed by a second request,
    // which the status check below would catch.
    server->script({status(503, {"Retry-After: 30"})});
    CancelToken cancel;
    EXPECT_THROW(InstallService(states, std::nullopt, fastPolicy())
                     .installApp(demo(),
                                 [&](const FlowProgress& report) {
                                     // Cancels from inside the progress callback, at the moment
                                     // the wait is announced, so the token is already set when the
                                     // wait begins or goes on.
                                     if (report.phase == FlowPhase::Retrying) cancel.cancel();
                                 },
                                 &cancel),
                 OperationCanceled);
    // The second attempt never started.
    EXPECT_EQ(statuses(), std::vector<int>{503});
    EXPECT_TRUE(states.load().installedApps.empty());
}

// A run that gave up leaves its bytes; the next install continues them, its progress starting
// at the kept bytes, and the whole file's digest still comes out right.
TEST_F(ResumableInstallTest, TheNextInstallContinuesAFailedRunsPartial) {
    serve();
    // Five drops are the whole attempt budget. At 100,000 bytes each, none is large enough to
    // start the count over, so the run gives up with 500,000 bytes kept.
    server->script(std::vector<Step>(5, dropAfter(100'000)));
    EXPECT_THROW(install(), HttpError);
    ASSERT_EQ(std::filesystem::file_size(partial()), 500'000u);
    const auto kept = PartialDownloadRecord::read(record());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url, server->url("/files/demo.zip"));
    // The ETag is stored with its quotes, since it is sent back unchanged in If-Range.
    EXPECT_EQ(kept->validator, "\"v1\"");
    // The length of the whole file, not of the kept part; comparing the two tells whether anything
    // is left to fetch.
    EXPECT_EQ(kept->length, static_cast<std::int64_t>(archiveSize()));
    EXPECT_EQ(kept->sha256, Sha256::ofFile(archive));

    // Without this, the search below would find the first run's opening report, which belongs to a
    // download from zero.
    reports.clear();
    install();
    const auto seen = server->requests();
    // The server's list spans both runs: five broken requests and the one that completes the file.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5].range, "bytes=500000-");
    EXPECT_EQ(seen[5].ifRange, "\"v1\"");
    // Also a sum over both runs, so it proves that the second fetched only what was missing.
    EXPECT_EQ(server->bytesSent(), archiveSize());
    ASSERT_FALSE(reports.empty());
    const auto firstDownload = std::find_if(reports.begin(), reports.end(), [](const auto& r) {
        return r.phase == FlowPhase::Downloading;
    });
    ASSERT_NE(firstDownload, reports.end());
    EXPECT_EQ(firstDownload->received, 500'000);
    expectInstalled();
}

// What sits in the downloads folder before an install: only a partial whose record matches
// this app's URL and digest, with fewer bytes than the file, is continued; any other is deleted.
struct KeptPartial {
    const char* name;
    // Given the URL, the digest and the archive's length: the record text (empty: none).
    std::function<std::string(const std::string& url, const std::string& sha256,
                              std::int64_t length)>
        recordText;
    bool continued;
};

class KeptPartialTest : public ResumableInstallTest,
                        public ::testing::WithParamInterface<KeptPartial> {};

TEST_P(KeptPartialTest, IsContinuedOnlyWhenItsRecordMatches) {
    serve();
    std::filesystem::create_directories(downloads());
    // A true prefix of the archive, so continuing it gives the right digest. Where a case is not
    // continued, the reason is the record and not the bytes.
    writeBytes(partial(), readBytes(archive).substr(0, 200'000));
    const std::string text = GetParam().recordText(server->url("/files/demo.zip"),
                                                   Sha256::ofFile(archive),
                                                   static_cast<std::int64_t>(archiveSize()));
    if (!text.empty()) writeBytes(record(), text);
    install();
    const auto seen = server->requests();
    // A single request shows that an unsuitable partial is dropped before the server is asked, not
    // after a refused range.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].range.has_value(), GetParam().continued);
    if (GetParam().continued) {
        EXPECT_EQ(seen[0].range, "bytes=200000-");
    }
    expectInstalled();
}

// The record as stored on disk. Each case below starts from these four fields and spoils one
// aspect, so a failure points at a single check.
std::string recordJson(const std::string& url, const std::string& validator, std::int64_t length,
                       const std::string& sha256) {
    return Json{{"url", url}, {"validator", validator}, {"length", length}, {"sha256", sha256}}
        .dump();
}

INSTANTIATE_TEST_SUITE_P(
    Records, KeptPartialTest,
    ::testing::Values(
        KeptPartial{"MatchingRecord",
                    [](const std::string& url, const std::string& sha, std::int64_t length) {
                        return recordJson(url, "\"v1\"", length, sha);
                    },
                    true},
        KeptPartial{"NoRecord", [](auto&, auto&, auto) { return std::string(); }, false},
        KeptPartial{"DigestChanged",
                    [](const std::string& url, const std::string&, std::int64_t length) {
                        // 64 hex digits, so the digest is well formed and only its value is wrong.
                        return recordJson(url, "\"v1\"", length, std::string(64, 'a'));
                    },
                    false},
        KeptPartial{"AnotherUrl",
                    [](const std::string& url, const std::string& sha, std::int64_t length) {
                        return recordJson(url + "?other", "\"v1\"", length, sha);
                    },
                    false},
        KeptPartial{"PartialAsLongAsTheFile",
                    [](const std::string& url, const std::string& sha, std::int64_t) {
                        // Equal to the bytes written before the install, so a range request would
                        // start at the very end and have nothing to fetch.
                        return recordJson(url, "\"v1\"", 200'000, sha);
                    },
                    false},
        KeptPartial{"NotJson", [](auto&, auto&, auto) { return std::string("{\"url\": "); },
                    false},
        KeptPartial{"WrongTypes",
                    [](const std::string& url, const std::string& sha, std::int64_t) {
                        // Valid JSON with the right URL and digest, but a number for the validator
                        // and text for the length. Such a record must count as no match and must
                        // not make the install fail.
                        return Json{{"url", url}, {"validator", 1}, {"length", "x"}, {"sha256", sha}}
                            .dump();
                    },
                    false},
        KeptPartial{"Oversized",
                    [](const std::string& url, const std::string& sha, std::int64_t length) {
                        // Trailing spaces are legal in JSON, so the content still matches and only
                        // the size of the file can rule the record out.
                        return recordJson(url, "\"v1\"", length, sha) + std::string(100'000, ' ');
                    },
                    false}),
    [](const ::testing::TestParamInfo<KeptPartial>& info) { return std::string(info.param.name); });

TEST_F(ResumableInstallTest, UninstallDeletesTheAppsPartialButNotAnotherApps) {
    serve();
    InstallService(states, std::nullopt, fastPolicy()).installApp(demo());
    std::filesystem::create_directories(downloads());
    // Written after the install, because a successful one removes its own partial and record. The
    // second app's files show that the deletion goes by app and does not clear the folder.
    for (const std::string name : {"demo.part", "demo.part.json", "other.part", "other.part.json"}) {
        writeBytes(downloads() + "/" + name, "kept");
    }
    InstallService(states, std::nullopt).uninstallApp("demo");
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(record()));
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/other.part"));
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/other.part.json"));
}

// --- the retry policy's parts ------------------------------------------------------------------

TEST(RetryAfter, DeltaSecondsAndHttpDatesUpToTheCap) {
    // Passed in place of the clock, so that the HTTP dates below always give the same delays.
    const auto now = std::chrono::system_clock::from_time_t(1'765'000'000);  // a fixed moment
    const auto in = [&](const std::string& text) { return parseRetryAfter(text, 60s, now); };
    EXPECT_EQ(in("1"), 1000ms);
    EXPECT_EQ(in(" 7 "), 7000ms);
    EXPECT_EQ(in("0"), 0ms);
    EXPECT_EQ(in("120"), 60'000ms);
    // Too large for a 64-bit integer. It must end at the cap like any other long wait, not
    // overflow or count as unreadable.
    EXPECT_EQ(in("99999999999999999999"), 60'000ms);
    // 1 765 000 000 is Sat, 06 Dec 2025 05:46:40 GMT.
    EXPECT_EQ(in("Sat, 06 Dec 2025 05:46:50 GMT"), 10'000ms);
    // The older date form with a full weekday and a two-digit year, here five seconds after the
    // fixed moment.
    EXPECT_EQ(in("Saturday, 06-Dec-25 05:46:45 GMT"), 5000ms);
    EXPECT_EQ(in("Sat, 06 Dec 2025 06:46:40 GMT"), 60'000ms);
    // A moment already past means no wait, never a negative one.
    EXPECT_EQ(in("Fri, 05 Dec 2025 05:46:40 GMT"), 0ms);
    EXPECT_EQ(in("soon"), std::nullopt);
    // Not a valid number of seconds, so it yields no value, unlike a past date, which yields zero.
    EXPECT_EQ(in("-5"), std::nullopt);
    EXPECT_EQ(in(""), std::nullopt);
}

TEST(RetryBackoff, DoublesFromOneSecondWithinAQuarterEitherWay) {
    // Uses the default policy, not fastPolicy(), as the one-second base is what is being checked.
    RetryBackoff backoff{DownloadRetryPolicy{}};
    // The delays are random, so many draws are taken; a single one could land inside the bounds by
    // luck.
    for (int round = 0; round < 50; ++round) {
        for (int attempt = 1; attempt <= 4; ++attempt) {
            // The shift doubles the base: 1000, 2000, 4000 and 8000 ms. For attempt 3 the delay
            // may thus lie between 3000 and 5000 ms. Five attempts have only four waits between
            // them, so the loop stops at 4.
            const double base = 1000.0 * (1 << (attempt - 1));
            const auto delay = backoff.delayAfter(attempt, std::nullopt).count();
            EXPECT_GE(delay, base * 0.75);
            EXPECT_LE(delay, base * 1.25);
        }
    }
    // A wait named by the server replaces the backoff exactly, with no random part, even far
    // outside the 750 to 1250 ms of a first retry.
    EXPECT_EQ(backoff.delayAfter(1, 42'000ms), 42'000ms);
}

TEST(RetryableStatus, OnlyTheTryAgainLaterStatuses) {
    for (int code : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(isRetryableStatus(code)) << code;
    // 416 belongs here although an install recovers from it: that recovery asks for the whole file
    // again, while repeating the same range would fail the same way. 501 and 505 show that not
    // every 5xx counts as temporary.
    for (int code : {200, 206, 301, 400, 401, 403, 404, 410, 416, 501, 505}) {
        EXPECT_FALSE(isRetryableStatus(code)) << code;
    }
}

}  // namespace
