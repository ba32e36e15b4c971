/*
 * Runs several app updates as one batch and checks the summary text, a failure between two
 * successes, a cancel during a download and an empty list. The tests with apps install version 1.0
 * from a local server, publish 2.0 and pass the new entries to updateAll, which works through the
 * fixture's RunningFlows. They wait on the returned future with QTest::qWaitFor, which keeps the
 * Qt event loop turning, then compare the counts with the failures or the saved state.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include <chrono>

#include "flows/running_flows.h"
#include "flows/update_batch.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

TEST(UpdateBatchSummaryTest, SaysWhatHappened) {
    // Each result gives updated, failed and canceled in that order. The updated count is written
    // even when it is 0, while a failed or canceled count of 0 drops its part: {0, 2, 0} ends
    // after "2 failed".
    const struct {
        UpdateBatchResult result;
        const char* text;
    } cases[] = {
        {{3, 1, 0}, "Updated 3 apps, 1 failed"},
        {{1, 0, 0}, "Updated 1 app"},
        {{0, 2, 0}, "Updated 0 apps, 2 failed"},
        {{2, 0, 1}, "Updated 2 apps, 1 canceled"},
        {{0, 1, 1}, "Updated 0 apps, 1 failed, 1 canceled"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.summary(), QString::fromUtf8(c.text));
}

class UpdateBatchTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    // Built from server and files, so it has to be declared after both.
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    RunningFlows flows;

    void TearDown() override {
        // Cancelling first keeps the wait short; draining the pool then lets its tasks end before
        // the members are destroyed.
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
    }

    std::string installedVersion(const std::string& id) {
        // The id must already be in the saved state, because the entry found is read directly.
        return states.load().installedApps.find(id)->version;
    }
};

// The middle update fails; the ones before and after it still happen, in order.
TEST_F(UpdateBatchTest, OneFailureInTheMiddleStopsNothing) {
    std::vector<CatalogApp> next;
    for (const char* id : {"first", "middle", "last"}) {
        InstallService(states, std::nullopt).installApp(catalog.publish(id, id, "1.0"));
        next.push_back(catalog.publish(id, id, "2.0"));
    }
    // Set after the 1.0 installs, so that only the update of "middle" meets the 404.
    catalog.shapeDownload(
        "middle", [](TestResponse& response) { response = TestResponse::text(404, "gone"); });
    QList<QString> started;
    // Connected before the batch starts so that the first flow is not missed. The signal can come
    // more than once for an id, and only its first sight as active is noted.
    QObject::connect(&flows, &RunningFlows::changed, [&](const QString& id) {
        if (!started.contains(id) && flows.activeFor(id)) started.push_back(id);
    });

    QFuture<UpdateBatchResult> batch = updateAll(flows, next, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch.isFinished(); }, 30000));
    const UpdateBatchResult result = batch.result();
    EXPECT_EQ(result.updated, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.canceled, 0);
    EXPECT_EQ(result.summary(), "Updated 2 apps, 1 failed");
    EXPECT_EQ(started, QList<QString>({"first", "middle", "last"}));
    EXPECT_EQ(installedVersion("first"), "2.0");
    EXPECT_EQ(installedVersion("middle"), "1.0");
    EXPECT_EQ(installedVersion("last"), "2.0");
    ASSERT_EQ(flows.failures().size(), 1);
    EXPECT_EQ(flows.failures()[0].appId, "middle");
}

TEST_F(UpdateBatchTest, ACanceledUpdateIsCountedAsCanceled) {
    std::vector<CatalogApp> next;
    for (const char* id : {"slow", "quick"}) {
        InstallService(states, std::nullopt).installApp(catalog.publish(id, id, "1.0"));
        next.push_back(catalog.publish(id, id, "2.0", {}, 1024 * 1024));
    }
    catalog.shapeDownload("slow", [](TestResponse& response) {
        // With 1 MiB to send, a pause at each chunk holds the download open long enough to be
        // cancelled.
        response.chunkDelay = std::chrono::milliseconds(200);
    });
    QFuture<UpdateBatchResult> batch = updateAll(flows, next, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto slow = flows.activeFor(QStringLiteral("slow"));
            return slow && slow->progress.phase == FlowPhase::Downloading;
        },
        30000));
    flows.cancel(QStringLiteral("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch.isFinished(); }, 30000));
    EXPECT_EQ(batch.result().summary(), "Updated 1 app, 1 canceled");
}

TEST_F(UpdateBatchTest, NothingToUpdateEndsAtOnce) {
    QFuture<UpdateBatchResult> batch = updateAll(flows, {}, std::nullopt);
    // No event loop runs before this line, so the future has to be finished when updateAll
    // returns.
    ASSERT_TRUE(batch.isFinished());
    EXPECT_EQ(batch.result().summary(), "Updated 0 apps");
}

}  // namespace
