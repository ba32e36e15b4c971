/*
 * Checks the texts shown for a running flow and the way RunningFlows takes an install through
 * failure, retry and recovery at start. The record tests fill a FlowRecord by hand and read its
 * texts back, with no server or folder behind them. The flow tests run against a TestServer or
 * folders on disk, with the application data redirected by ScopedAppDataDir, and look at the
 * result after the flows have ended. In those tests the RunningFlows object is declared last, so
 * it is destroyed before the server and the folders it works with.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "common/sha256.h"
#include "flows/running_flows.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

struct BytesCase {
    std::int64_t bytes;
    const char* text;
};

class FormatBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FormatBytesTest, ThreeSignificantDigitsInDecimalUnits) {
    EXPECT_EQ(formatBytes(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatBytesTest,
    ::testing::Values(BytesCase{0, "0 B"}, BytesCase{999, "999 B"}, BytesCase{1000, "1.00 kB"},
                      BytesCase{12'400'000, "12.4 MB"}, BytesCase{310'000'000, "310 MB"},
                      BytesCase{999'600'000, "1.00 GB"}, BytesCase{1'250'000'000, "1.25 GB"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) {
        // The count is the test's name, so a value can be listed once, and a negative one would
        // put a minus sign into a name that must be letters, digits and underscores.
        return "Bytes" + std::to_string(info.param.bytes);
    });

TEST(FlowRecordTest, FiguresShowWhatIsKnown) {
    FlowRecord record;
    EXPECT_EQ(record.phaseText(), "Starting…");
    EXPECT_EQ(record.percent(), std::nullopt);
    record.started = true;
    record.progress = {FlowPhase::Waiting, 0, std::nullopt};
    EXPECT_EQ(record.phaseText(), "Waiting for another install…");
    record.progress = {FlowPhase::Downloading, 12'400'000, std::nullopt};
    EXPECT_EQ(record.percent(), std::nullopt);  // no size: indeterminate
    // Without a total there is no share to show, so the text is the loaded amount alone.
    EXPECT_EQ(record.figuresText(), "12.4 MB");
    record.progress.total = 310'000'000;
    // Speed and remaining time are given to the record and not worked out by it. The numbers fit
    // together: 297.6 MB are left, which takes about 57 s at 5.2 MB/s.
    record.bytesPerSecond = 5'200'000;
    record.secondsLeft = 57;
    // 12.4 MB of 310 MB is exactly 4 %, so this says nothing about how fractions are rounded.
    EXPECT_EQ(record.percent(), 4);
    EXPECT_EQ(record.figuresText(), "4 % · 12.4 MB of 310 MB · 5.20 MB/s · 57 s left");
    record.progress = {FlowPhase::Unpacking, 0, std::nullopt};
    EXPECT_EQ(record.phaseText(), "Unpacking");
    // Unpacking follows a finished download, so the share reads 100 although this progress has no
    // bytes and no total.
    EXPECT_EQ(record.percent(), 100);
    EXPECT_EQ(record.figuresText(), "");
    // A requested cancel outranks the phase: the progress still says Unpacking.
    record.cancelRequested = true;
    EXPECT_EQ(record.phaseText(), "Canceling…");
}

// While a broken download waits for its next attempt, the card says when and which attempt,
// and keeps the share that is already there.
TEST(FlowRecordTest, RetryingSaysWhenAndWhichAttempt) {
    FlowRecord record;
    record.started = true;
    FlowProgress progress{FlowPhase::Retrying, 12'400'000, 310'000'000};
    progress.attempt = 3;
    progress.maxAttempts = 5;
    progress.retryInSeconds = 4;
    record.progress = progress;
    EXPECT_EQ(record.phaseText(), "Retrying in 4 s (attempt 3 of 5)");
    EXPECT_EQ(record.percent(), 4);
    // Speed and time left were not set on this record, so the text ends after the amounts.
    EXPECT_EQ(record.figuresText(), "4 % · 12.4 MB of 310 MB");
}

// A failed flow stays on record with its error until a retry succeeds.
TEST(RunningFlowsTest, AFailureIsKeptAndARetryThatSucceedsClearsIt) {
    ScopedAppDataDir appData;
    TestServer server;
    TempDir work;
    const std::string archive = work.file("a.zip");
    ArchiveBuilder(archive, ArchiveBuilder::Format::Zip).file("x.txt", "x").close();
    TestResponse later = TestResponse::text(503, "later");
    // Tried again at once, so the last 503 ends the flow without the usual backoff.
    later.headers.emplace_back("Retry-After", "0");
    server.on("GET", "/a.zip", later);
    // The checksum is that of the real archive, so it matches what the server hands out at the
    // second attempt.
    const CatalogApp app = CatalogApp::fromJson(Json{{"id", "a"},
                                                     {"name", "App A"},
                                                     {"latest", {{"version", "1"}}},
                                                     {"asset",
                                                      {{"name", "a.zip"},
                                                       {"downloadUrl", server.url("/a.zip")},
                                                       {"sha256", Sha256::ofFile(archive)}}}});

    RunningFlows flows;
    QFuture<void> first = flows.install(app, std::nullopt);
    // The flow has to be on record as soon as install returns, before the test processes further
    // events.
    ASSERT_TRUE(flows.activeFor("a").has_value());
    // qWaitFor keeps the event loop going while it polls. A blocking wait on this thread would
    // hold up whatever the flow delivers through that loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, 5000));
    // This has to stop the test when it fails, because the next lines index the first failure.
    ASSERT_EQ(flows.failures().size(), 1);
    EXPECT_EQ(flows.failures()[0].error, "Download failed: 503");
    EXPECT_EQ(flows.failures()[0].appName, "App A");

    // The same path now answers with the archive, so the retry differs from the first try in the
    // server's answer alone.
    server.on("GET", "/a.zip", TestResponse::file(archive));
    // The serial picks the failure to retry. The list is already empty when the call returns and
    // must still be empty after the flow has ended.
    QFuture<void> again = flows.retry(flows.failures()[0].serial);
    EXPECT_TRUE(flows.failures().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished() && !flows.hasActive(); }, 5000));
    EXPECT_TRUE(flows.failures().isEmpty());
    // A new StateService reads the state from disk, so this checks what the flow saved and not
    // what it holds in memory.
    EXPECT_TRUE(StateService().load().installedApps.find("a")->installed);
    EXPECT_TRUE(std::filesystem::exists(appData.baseDir() + "/apps/a/x.txt"));
}

// At start, what a killed flow left beside a known app goes, in the flow queue's turn.
TEST(RunningFlowsTest, RecoveryAtStartRemovesTheLeftoversOfAKilledFlow) {
    ScopedAppDataDir appData;
    AppState state = StateService().load();
    InstalledAppEntry entry;
    entry.installDir = state.settings.installRootDir + "/demo";
    // with returns a changed copy, so the result has to be assigned back. The entry is what makes
    // demo a known app whose folder recovery can look beside.
    state.installedApps = state.installedApps.with("demo", entry);
    StateService().save(state);
    std::filesystem::create_directories(entry.installDir);
    const std::string leftover = entry.installDir + "_tmp_1700000000000";
    // The folder inside makes the leftover non-empty, so removing it has to be recursive.
    std::filesystem::create_directories(leftover + "/half");

    RunningFlows flows;
    flows.recoverAtStart();
    // Recovery runs as a queued flow, so the folders can be judged after the wait and not right
    // after recoverAtStart.
    ASSERT_TRUE(flows.waitForAll(std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(entry.installDir));
}

}  // namespace
