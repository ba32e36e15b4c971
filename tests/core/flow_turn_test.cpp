// The flow queue's wait for a flow of another launcher process, which holds flows.lock in the
// base folder. A lock object of the test's own stands in for that process: the lock file keeps
// two holders apart within one process just as between two.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "cancel_token.h"
#include "files/os_file_lock.h"
#include "services/flow_turn.h"
#include "support/temp_dir.h"

namespace {

constexpr auto kGenerous = std::chrono::seconds(60);

class FlowTurnTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    OsFileLock otherLauncher{appData.baseDir() + "/flows.lock"};

    void SetUp() override {
        std::filesystem::create_directories(appData.baseDir());
        ASSERT_TRUE(otherLauncher.tryLock());
    }
};

TEST_F(FlowTurnTest, WaitsForAFlowOfAnotherProcessAndSaysSoOnce) {
    std::atomic<int> waits{0};
    std::promise<void> waiting;
    std::promise<void> gotTurn;
    std::thread flow([&] {
        const FlowTurn turn(nullptr, [&] {
            if (++waits == 1) waiting.set_value();
        });
        gotTurn.set_value();
    });
    ASSERT_EQ(waiting.get_future().wait_for(kGenerous), std::future_status::ready);
    otherLauncher.unlock();
    EXPECT_EQ(gotTurn.get_future().wait_for(kGenerous), std::future_status::ready);
    flow.join();
    EXPECT_EQ(waits, 1);
}

TEST_F(FlowTurnTest, CancelEndsTheWaitForAnotherProcessAndLeavesTheQueueFree) {
    CancelToken cancel;
    EXPECT_THROW(FlowTurn(&cancel, [&] { cancel.cancel(); }), OperationCanceled);

    otherLauncher.unlock();
    bool waited = false;
    {
        const FlowTurn turn(nullptr, [&] { waited = true; });
    }
    EXPECT_FALSE(waited);
}

TEST_F(FlowTurnTest, ATurnKeepsAnotherProcessOut) {
    otherLauncher.unlock();
    {
        const FlowTurn turn;
        EXPECT_FALSE(otherLauncher.tryLock());
    }
    EXPECT_TRUE(otherLauncher.tryLock());
}

}  // namespace
