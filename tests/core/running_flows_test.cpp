/*
 * Checks the texts and figures a flow record shows, and runs real installs against local servers
 * to see how flows fail, retry, pause, resume, queue and recover. Flows go on in the background
 * while the test waits in QTest::qWaitFor, which keeps the Qt event loop turning. Where a test
 * needs a download to be still under way, it sets a rate limit first and gives the first app a
 * large archive, then lifts the limit to let the rest finish. Results are read through a fresh
 * StateService or PausedDownloads, so they show what was saved and not what a flow holds in
 * memory.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <map>

#include "common/sha256.h"
#include "flows/paused_downloads.h"
#include "flows/running_flows.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/flaky_file_server.h"
#include "support/served_app.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

struct BytesCase {
    std::int64_t bytes;
    const char* text;
};

class FormatBytesTest : public ::testing::TestWithParam<BytesCase> {};

// Units step by 1000, not 1024. Rounding comes before the choice of unit: 999,600,000 bytes would
// round to 1000 MB, which has four digits, so it becomes 1.00 GB. Below 1000 the count is shown
// whole.
TEST_P(FormatBytesTest, ThreeSignificantDigitsInDecimalUnits) {
    EXPECT_EQ(formatBytes(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatBytesTest,
    ::testing::Values(BytesCase{0, "0 B"}, BytesCase{999, "999 B"}, BytesCase{1000, "1.00 kB"},
                      BytesCase{12'400'000, "12.4 MB"}, BytesCase{310'000'000, "310 MB"},
                      BytesCase{999'600'000, "1.00 GB"}, BytesCase{1'250'000'000, "1.25 GB"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) {
        // The byte count makes each name unique, such as Bytes999, so two cases with the same
        // count would clash.
        return "Bytes" + std::to_string(info.param.bytes);
    });

TEST(FlowRecordTest, FiguresShowWhatIsKnown) {
    FlowRecord record;
    // A new record has not started, so it has a text but no percentage.
    EXPECT_EQ(record.phaseText(), "Starting…");
    EXPECT_EQ(record.percent(), std::nullopt);
    record.started = true;
    // The three values are the phase, the bytes received and the total; an empty total means the
    // size is not known.
    record.progress = {FlowPhase::Waiting, 0, std::nullopt};
    EXPECT_EQ(record.phaseText(), "Waiting for another install…");
    record.progress = {FlowPhase::Downloading, 12'400'000, std::nullopt};
    EXPECT_EQ(record.percent(), std::nullopt);  // no size: indeterminate
    EXPECT_EQ(record.figuresText(), "12.4 MB");
    record.progress.total = 310'000'000;
    record.bytesPerSecond = 5'200'000;
    record.secondsLeft = 57;
    // 12.4 MB of 310 MB is 0.04, so 4 percent. The time left is set by hand but fits the other
    // figures: 297.6 MB at 5.2 MB/s take about 57 seconds.
    EXPECT_EQ(record.percent(), 4);
    EXPECT_EQ(record.figuresText(), "4 % · 12.4 MB of 310 MB · 5.20 MB/s · 57 s left");
    // Unpacking counts as 100 percent though it has no bytes and no total. The speed and time left
    // are still set from the download, yet the figures are empty, so the phase decides whether
    // they are shown.
    record.progress = {FlowPhase::Unpacking, 0, std::nullopt};
    EXPECT_EQ(record.phaseText(), "Unpacking");
    EXPECT_EQ(record.percent(), 100);
    EXPECT_EQ(record.figuresText(), "");
    // A requested cancel takes the place of the phase text at once, while the phase itself is
    // still Unpacking.
    record.cancelRequested = true;
    EXPECT_EQ(record.phaseText(), "Canceling…");
}

// While a broken download waits for its next attempt, the card says when and which attempt,
// and keeps the share that is already there.
TEST(FlowRecordTest, RetryingSaysWhenAndWhichAttempt) {
    FlowRecord record;
    record.started = true;
    // Attempt, limit and delay are not part of the short initializer and are set one by one.
    FlowProgress progress{FlowPhase::Retrying, 12'400'000, 310'000'000};
    progress.attempt = 3;
    progress.maxAttempts = 5;
    progress.retryInSeconds = 4;
    record.progress = progress;
    EXPECT_EQ(record.phaseText(), "Retrying in 4 s (attempt 3 of 5)");
    EXPECT_EQ(record.percent(), 4);
    // No speed or time left is set on this record, so the figures end after the sizes.
    EXPECT_EQ(record.figuresText(), "4 % · 12.4 MB of 310 MB");
}

// A failed flow stays on record with its error until a retry succeeds.
TEST(RunningFlowsTest, AFailureIsKeptAndARetryThatSucceedsClearsIt) {
    ScopedAppDataDir appData;
    TestServer server;
    TempDir work;
    const std::string archive = work.file("a.zip");
    // The chain ends with close, so the zip is complete before its path is passed on to be
    // described and served.
    ArchiveBuilder(archive, ArchiveBuilder::Format::Zip).file("x.txt", "x").close();
    TestResponse later = TestResponse::text(503, "later");
    // Tried again at once, so the last 503 ends the flow without the usual backoff.
    later.headers.emplace_back("Retry-After", "0");
    server.on("GET", "/a.zip", later);
    const CatalogApp app =
        CatalogApp::fromJson(servedAppJson("a", "App A", "1", server.url("/a.zip"), archive));

    RunningFlows flows;
    QFuture<void> first = flows.install(app, std::nullopt);
    // The record is there as soon as install returns, before the event loop has turned.
    ASSERT_TRUE(flows.activeFor("a").has_value());
    // The flow's end reaches the record through the event loop, so a plain sleep would not do
    // here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, 5000));
    // Guards the index below: reading element 0 of an empty list would be out of bounds.
    ASSERT_EQ(flows.failures().size(), 1);
    EXPECT_EQ(flows.failures()[0].error, "Download failed: 503");
    EXPECT_EQ(flows.failures()[0].appName, "App A");

    // Registering the same route again replaces the 503, so the retry gets the archive.
    server.on("GET", "/a.zip", TestResponse::file(archive));
    // The retry names the failure by its serial, not by the app. The failure leaves the list as
    // soon as the retry starts, not when it succeeds.
    QFuture<void> again = flows.retry(flows.failures()[0].serial);
    EXPECT_TRUE(flows.failures().isEmpty());
    // Waits for both the future and the active list, so the checks below do not depend on which of
    // them settles first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished() && !flows.hasActive(); }, 5000));
    EXPECT_TRUE(flows.failures().isEmpty());
    EXPECT_TRUE(StateService().load().installedApps.find("a")->installed);
    EXPECT_TRUE(std::filesystem::exists(appData.baseDir() + "/apps/a/x.txt"));
}

// At start, what a killed flow left beside a known app goes, in the flow queue's turn.
TEST(RunningFlowsTest, RecoveryAtStartRemovesTheLeftoversOfAKilledFlow) {
    ScopedAppDataDir appData;
    AppState state = StateService().load();
    // The entry is what makes the app known: recovery looks beside the install folders named in
    // the state, so it has to be saved before recovery starts.
    InstalledAppEntry entry;
    entry.installDir = state.settings.installRootDir + "/demo";
    // The result of with is assigned back, because it returns the changed collection.
    state.installedApps = state.installedApps.with("demo", entry);
    StateService().save(state);
    std::filesystem::create_directories(entry.installDir);
    // The leftover is the install folder's name plus "_tmp_" and digits. It holds a subfolder, so
    // removing it has to go deeper than one level.
    const std::string leftover = entry.installDir + "_tmp_1700000000000";
    std::filesystem::create_directories(leftover + "/half");

    RunningFlows flows;
    flows.recoverAtStart();
    // Recovery takes its turn in the queue, so the call before returns without waiting for it.
    // Looking at the disk before this wait would be a race.
    ASSERT_TRUE(flows.waitForAll(std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(entry.installDir));
}

// --- pause, resume and the queue --------------------------------------------------------------

Json appJson(const std::string& id, const std::string& url, const std::string& archive) {
    return servedAppJson(id, "App " + id, "1.0", url, archive);
}

// x.txt holds the id, so an installed file tells which app it came from. The filler makes the
// archive large enough for a rate limit to hold its download open; with 0 it is left out and the
// zip stays tiny. The builder is closed before the path is returned, since callers serve the file.
std::string makeArchive(TempDir& work, const std::string& id, std::size_t filler) {
    const std::string path = work.file(id + ".zip");
    ArchiveBuilder builder(path, ArchiveBuilder::Format::Zip);
    builder.file("x.txt", id);
    if (filler > 0) builder.file("filler.bin", noise(filler));
    builder.close();
    return path;
}

// False both for an app without an entry and for one whose entry is not marked installed.
bool installed(const std::string& id) {
    const AppState state = StateService().load();
    const InstalledAppEntry* entry = state.installedApps.find(id);
    return entry && entry->installed;
}

// Keeps the order of the records, which the queue and pause tests compare.
QStringList appIds(const QList<FlowRecord>& records) {
    QStringList ids;
    for (const FlowRecord& record : records) ids << record.appId;
    return ids;
}

// Milliseconds, and an upper bound only: qWaitFor returns as soon as its condition holds.
constexpr int kWait = 20000;

// Pause all stops the running download and the flow that waits behind it; both are listed as
// paused, in order, and kept in the base folder; Resume all finishes both, the first one
// continuing its partial file.
TEST(RunningFlowsPauseTest, PauseAllStopsTheDownloadAndTheWaitingFlowAndResumeAllFinishesThem) {
    ScopedAppDataDir appData;
    TempDir work;
    const std::string aZip = makeArchive(work, "a", 1024 * 1024);
    const std::string bZip = makeArchive(work, "b", 0);
    FlakyFileServer serverA(aZip);
    FlakyFileServer serverB(bZip);
    RunningFlows flows;
    // Set before the first install so that no part of the download runs at full speed. At 300,000
    // bytes a second, 1 MiB takes about three and a half seconds, which leaves time to pause in
    // the middle.
    flows.rateLimit().setLimit(300'000);
    flows.install(CatalogApp::fromJson(appJson("a", serverA.url("/a.zip"), aZip)), std::nullopt);
    flows.install(CatalogApp::fromJson(appJson("b", serverB.url("/b.zip"), bZip)), std::nullopt);
    // Waiting for the phase alone is not enough: some bytes must have arrived, or the pause would
    // have no partial file to keep and no amount to show.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto a = flows.activeFor("a");
            return a && a->progress.phase == FlowPhase::Downloading && a->progress.received > 0;
        },
        kWait));
    // The running flow comes first and those that wait follow it.
    ASSERT_EQ(flows.active().size(), 2);
    EXPECT_FALSE(flows.active()[0].queued);
    EXPECT_TRUE(flows.active()[1].queued);
    EXPECT_TRUE(flows.active()[1].canPause());

    flows.pauseAll();
    // The pause is a request; the flows leave the active list later, through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    ASSERT_EQ(appIds(flows.paused()), QStringList({"a", "b"}));
    EXPECT_TRUE(flows.failures().isEmpty());
    // App a was stopped in mid-download, so its text goes on with an amount. App b had received
    // nothing, so its text is the bare word.
    EXPECT_TRUE(flows.paused()[0].pausedText().startsWith(QStringLiteral("Paused – ")))
        << flows.paused()[0].pausedText().toStdString();
    EXPECT_EQ(flows.paused()[1].pausedText(), "Paused");
    const std::string downloads = appData.baseDir() + "/downloads";
    EXPECT_TRUE(std::filesystem::exists(downloads + "/a.part"));
    // App b was paused before its turn came, so its server was never asked for anything.
    EXPECT_TRUE(serverB.requests().empty());
    EXPECT_FALSE(installed("a"));
    // The saved list may reach the disk after the flows have stopped, so it is waited for instead
    // of read once.
    ASSERT_TRUE(QTest::qWaitFor([] { return PausedDownloads().load().size() == 2; }, kWait));
    EXPECT_EQ(PausedDownloads().load()[0].appId, "a");

    flows.rateLimit().setLimit(std::nullopt);
    flows.resumeAll();
    // Resumed flows leave the paused list during the call, before either of them has finished.
    EXPECT_TRUE(flows.paused().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_TRUE(flows.failures().isEmpty());
    EXPECT_TRUE(installed("a"));
    EXPECT_TRUE(installed("b"));
    // One request from before the pause and at least one after it. The last must carry a range,
    // which shows that the download went on and did not start over.
    ASSERT_GE(serverA.requests().size(), 2u);
    EXPECT_TRUE(serverA.requests().back().range.has_value());
    EXPECT_FALSE(std::filesystem::exists(downloads + "/a.part"));
    ASSERT_TRUE(QTest::qWaitFor([] { return PausedDownloads().load().empty(); }, kWait));
}

// A download paused in one run is listed by the next one (a new record, as after a restart),
// which looks the app up in the catalog and continues the partial file with a Range request.
TEST(RunningFlowsPauseTest, APauseSurvivesARestartAndTheNextRunResumesIt) {
    ScopedAppDataDir appData;
    TempDir work;
    const std::string aZip = makeArchive(work, "a", 1024 * 1024);
    FlakyFileServer files(aZip);
    const Json app = appJson("a", files.url("/a.zip"), aZip);
    TestServer api;
    api.on("GET", "/api/v1/catalog", TestResponse::json(Json{{"apps", {app}}}.dump()));
    AppState state = StateService().load();
    // The catalog and the archive come from two servers. The state has to point at the first,
    // since the second run finds the app through the catalog.
    StateService().save(state.copyWith(state.settings.copyWith(api.baseUrl())));

    std::int64_t kept = 0;
    {
        RunningFlows first;
        first.rateLimit().setLimit(300'000);
        first.install(CatalogApp::fromJson(app), std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto a = first.activeFor("a");
                return a && a->progress.phase == FlowPhase::Downloading && a->progress.received > 0;
            },
            kWait));
        EXPECT_TRUE(first.hasPausable());
        first.pause("a");
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.paused().size() == 1; }, kWait));
        // Read only after the flow is listed as paused, when the partial file has stopped growing.
        // This size is the offset the next run must ask for.
        kept = static_cast<std::int64_t>(
            std::filesystem::file_size(appData.baseDir() + "/downloads/a.part"));
    }

    RunningFlows second;
    QFuture<void> restored = second.restorePaused();
    // Restoring involves a catalog request, so the list is read only once the future has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.isFinished(); }, kWait));
    ASSERT_EQ(second.paused().size(), 1);
    const FlowRecord paused = second.paused()[0];
    EXPECT_EQ(paused.appId, "a");
    EXPECT_EQ(paused.appName, "App a");
    // The total is the size of the whole archive, not of the part that is still missing.
    EXPECT_EQ(paused.progress.total, static_cast<std::int64_t>(std::filesystem::file_size(aZip)));
    EXPECT_GT(paused.progress.received, 0);
    EXPECT_TRUE(paused.pausedText().startsWith(QStringLiteral("Paused – ")));
    // A paused flow still counts as progress to show, though nothing is active.
    EXPECT_TRUE(second.showsProgress("a"));

    QFuture<void> resumed = second.resume("a");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return resumed.isFinished() && !second.hasActive(); }, kWait));
    EXPECT_TRUE(second.failures().isEmpty()) << second.failures().value(0).error.toStdString();
    EXPECT_TRUE(installed("a"));
    const auto seen = files.requests();
    // Exactly one request per run. If 400,000 bytes were kept, the second asks for
    // "bytes=400000-", meaning from that offset to the end.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(readBytes(appData.baseDir() + "/apps/a/x.txt"), "a");
}

// The flows waiting behind a running one go in the order the user gives them; still one at a
// time.
TEST(RunningFlowsQueueTest, WaitingFlowsRunInTheOrderTheUserGives) {
    ScopedAppDataDir appData;
    TempDir work;
    TestServer server;
    std::map<std::string, std::string> archives;
    for (const std::string id : {"a", "b", "c", "d"}) {
        // Only a gets the filler. At 200,000 bytes a second it runs for about five seconds, and
        // the others stay in the queue while the test reorders them.
        archives[id] = makeArchive(work, id, id == "a" ? 1024 * 1024 : 0);
        server.on("GET", "/" + id + ".zip", TestResponse::file(archives[id]));
    }
    RunningFlows flows;
    flows.rateLimit().setLimit(200'000);
    std::map<std::string, quint64> serials;
    for (const std::string id : {"a", "b", "c", "d"}) {
        flows.install(
            CatalogApp::fromJson(appJson(id, server.url("/" + id + ".zip"), archives[id])),
            std::nullopt);
        // Moves go by serial, so each one is noted right after its install, while the record is
        // sure to be there.
        serials[id] = flows.activeFor(QString::fromStdString(id))->serial;
    }
    // Flow a must be running before the moves: while still queued it would count as part of the
    // order.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto a = flows.activeFor("a");
            return a && a->progress.phase == FlowPhase::Downloading;
        },
        kWait));
    EXPECT_EQ(appIds(flows.active()), QStringList({"a", "b", "c", "d"}));

    EXPECT_FALSE(flows.moveUp(serials["a"]));  // running: not in the queue
    EXPECT_FALSE(flows.moveUp(serials["b"]));  // first already
    EXPECT_TRUE(flows.moveDown(serials["b"]));
    EXPECT_EQ(appIds(flows.active()), QStringList({"a", "c", "b", "d"}));
    // Flow d jumps to the head of the queue, from c, b, d to d, c, b. It goes behind the running
    // a, which is not interrupted.
    EXPECT_TRUE(flows.startNext(serials["d"]));
    EXPECT_EQ(appIds(flows.active()), QStringList({"a", "d", "c", "b"}));
    EXPECT_TRUE(flows.moveUp(serials["b"]));
    EXPECT_EQ(appIds(flows.active()), QStringList({"a", "d", "b", "c"}));
    EXPECT_FALSE(flows.moveDown(serials["c"]));  // last already
    const QList<FlowRecord> active = flows.active();
    EXPECT_FALSE(active[0].queued);
    EXPECT_TRUE(active[1].queued && active[2].queued && active[3].queued);

    flows.rateLimit().setLimit(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_TRUE(flows.failures().isEmpty());
    std::vector<std::string> order;
    // The server's log shows the order in which the flows really ran. As the lists must match
    // exactly, it also shows one request for each archive.
    for (const TestRequest& request : server.requests()) order.push_back(request.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/a.zip", "/d.zip", "/b.zip", "/c.zip"}));
}

// A queued flow that is canceled leaves the queue; the others keep their order.
TEST(RunningFlowsQueueTest, ACanceledWaitingFlowLeavesTheQueue) {
    ScopedAppDataDir appData;
    TempDir work;
    TestServer server;
    std::map<std::string, std::string> archives;
    for (const std::string id : {"a", "b", "c"}) {
        archives[id] = makeArchive(work, id, id == "a" ? 1024 * 1024 : 0);
        server.on("GET", "/" + id + ".zip", TestResponse::file(archives[id]));
    }
    RunningFlows flows;
    flows.rateLimit().setLimit(200'000);
    for (const std::string id : {"a", "b", "c"}) {
        flows.install(
            CatalogApp::fromJson(appJson(id, server.url("/" + id + ".zip"), archives[id])),
            std::nullopt);
    }
    flows.cancel("b");
    // The cancel takes effect through the event loop, so b may still be listed right after the
    // call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.activeFor("b"); }, kWait));
    EXPECT_EQ(appIds(flows.active()), QStringList({"a", "c"}));
    // Without lifting the limit, a would go on at the slow rate and hold up c.
    flows.rateLimit().setLimit(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_TRUE(installed("a"));
    EXPECT_FALSE(installed("b"));
    EXPECT_TRUE(installed("c"));
}

TEST(FlowRecordTest, PausedTextSaysHowFarTheDownloadCame) {
    FlowRecord record;
    record.paused = true;
    record.started = true;
    record.progress = {FlowPhase::Downloading, 120'000'000, 310'000'000};
    EXPECT_EQ(record.pausedText(), "Paused – 120 MB of 310 MB");
    // A paused record shows the same text as its phase, though the phase is still Downloading.
    EXPECT_EQ(record.phaseText(), "Paused – 120 MB of 310 MB");
    EXPECT_FALSE(record.canPause());
    // Without a total only the received amount is left, and with nothing received not even that.
    record.progress.total.reset();
    EXPECT_EQ(record.pausedText(), "Paused – 120 MB");
    record.progress.received = 0;
    EXPECT_EQ(record.pausedText(), "Paused");

    FlowRecord running;
    running.kind = FlowKind::Update;
    EXPECT_TRUE(running.canPause());  // waiting to start
    running.started = true;
    // A flow can be paused while it waits, downloads or waits to retry. From Checking on it can
    // not, even though it is still active.
    for (const auto& [phase, pausable] :
         {std::pair{FlowPhase::Waiting, true}, std::pair{FlowPhase::Downloading, true},
          std::pair{FlowPhase::Retrying, true}, std::pair{FlowPhase::Checking, false},
          std::pair{FlowPhase::Unpacking, false}, std::pair{FlowPhase::Finishing, false}}) {
        running.progress.phase = phase;
        // The phase is printed as a number, since otherwise a failure in the loop would not say
        // which one it was.
        EXPECT_EQ(running.canPause(), pausable) << static_cast<int>(phase);
    }
    running.progress.phase = FlowPhase::Downloading;
    // Downloading could be paused, but a pause that is already asked for rules out a second one.
    running.pauseRequested = true;
    EXPECT_FALSE(running.canPause());
    EXPECT_EQ(running.phaseText(), "Pausing…");
    FlowRecord uninstall;
    // Not started either, just like the update above, which could be paused: here the kind alone
    // decides.
    uninstall.kind = FlowKind::Uninstall;
    EXPECT_FALSE(uninstall.canPause());
}

}  // namespace
