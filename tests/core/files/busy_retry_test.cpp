/*
 * Drives busy_retry::run with scripted attempts and a simulated clock, so ten seconds of retrying
 * are checked without any real waiting. The retry tests hand run a policy built by FakeTime, then
 * compare the returned outcome and the number of attempts, and mostly the recorded waits too. The
 * last test needs no clock: it checks how windowsRenameOutcome sorts error codes into Busy, which
 * is worth another try, and Failed, which is final.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "files/busy_retry.h"

namespace {

using namespace std::chrono_literals;
using busy_retry::Outcome;

// A clock that only the waits move, recording each wait.
struct FakeTime {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;

    // Both callbacks capture this, so the FakeTime must outlive the policy and stay where it is.
    // Fields not set here keep their defaults, which is why the tests below pin the default waits
    // and limit.
    busy_retry::Policy policy() {
        busy_retry::Policy policy;
        policy.now = [this] { return now; };
        policy.sleep = [this](std::chrono::milliseconds pause) {
            waits.push_back(pause);
            // Moving the clock by the full pause is what brings the limit nearer; otherwise an
            // attempt that stays busy would see no time pass.
            now += pause;
        };
        return policy;
    }
};

TEST(BusyRetryTest, ADoneOrFailedAttemptIsTheLast) {
    for (const Outcome outcome : {Outcome::Done, Outcome::Failed}) {
        FakeTime time;
        int attempts = 0;
        EXPECT_EQ(busy_retry::run(
                      [&] {
                          ++attempts;
                          return outcome;
                      },
                      time.policy()),
                  outcome);
        EXPECT_EQ(attempts, 1);
        EXPECT_TRUE(time.waits.empty());
    }
}

TEST(BusyRetryTest, BusyAttemptsAreRepeatedWithGrowingWaitsUntilTheyPass) {
    FakeTime time;
    int attempts = 0;
    // Attempts 1 to 4 are busy and the fifth passes, giving four waits, each twice the one before.
    const Outcome outcome = busy_retry::run(
        [&] { return ++attempts < 5 ? Outcome::Busy : Outcome::Done; }, time.policy());
    EXPECT_EQ(outcome, Outcome::Done);
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(time.waits, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms}));
}

TEST(BusyRetryTest, AnAttemptThatStaysBusyEndsAfterTenSecondsWithTheLastTryAtTheLimit) {
    FakeTime time;
    const auto start = time.now;
    int attempts = 0;
    const Outcome outcome = busy_retry::run(
        [&] {
            ++attempts;
            return Outcome::Busy;
        },
        time.policy());
    EXPECT_EQ(outcome, Outcome::Busy);
    // 50 + 100 + 200 + 400 + 800 = 1550, then 1 s each up to 9550, and the 450 left.
    std::vector<std::chrono::milliseconds> expected = {50ms, 100ms, 200ms, 400ms, 800ms};
    for (int i = 0; i < 8; ++i) expected.push_back(1000ms);
    expected.push_back(450ms);
    EXPECT_EQ(time.waits, expected);
    // One attempt precedes the first wait and one follows each wait: 14 waits make 15 attempts.
    EXPECT_EQ(attempts, static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(time.now - start, 10s);
}

TEST(BusyRetryTest, AFailureAfterBusyAttemptsEndsTheRetries) {
    FakeTime time;
    int attempts = 0;
    EXPECT_EQ(busy_retry::run([&] { return ++attempts < 3 ? Outcome::Busy : Outcome::Failed; },
                              time.policy()),
              Outcome::Failed);
    EXPECT_EQ(attempts, 3);
}

TEST(BusyRetryTest, ALimitOfZeroTriesOnce) {
    FakeTime time;
    busy_retry::Policy policy = time.policy();
    // The first attempt does not depend on the limit; with no time left, its Busy is returned
    // without a wait.
    policy.limit = 0ms;
    int attempts = 0;
    EXPECT_EQ(busy_retry::run(
                  [&] {
                      ++attempts;
                      return Outcome::Busy;
                  },
                  policy),
              Outcome::Busy);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(time.waits.empty());
}

TEST(BusyRetryTest, WindowsRenameErrorsThatPassAreRetried) {
    struct Case {
        std::uint32_t code;
        // Decides the outcome for code 5 alone: Busy without a destination, Failed with one. Code
        // 32 is Busy either way.
        bool destinationExists;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {32, false, Outcome::Busy},    // ERROR_SHARING_VIOLATION
        {32, true, Outcome::Busy},     // the file in the way is open
        {33, false, Outcome::Busy},    // ERROR_LOCK_VIOLATION
        {5, false, Outcome::Busy},     // ERROR_ACCESS_DENIED: a folder with an open file in it
        {5, true, Outcome::Failed},    // ERROR_ACCESS_DENIED: the destination folder exists
        {2, false, Outcome::Failed},   // ERROR_FILE_NOT_FOUND
        {3, false, Outcome::Failed},   // ERROR_PATH_NOT_FOUND
        {183, true, Outcome::Failed},  // ERROR_ALREADY_EXISTS
        {17, false, Outcome::Failed},  // ERROR_NOT_SAME_DEVICE
    };
    for (const Case& c : cases) {
        // The message names the row, since a failed EXPECT_EQ lets the loop go on.
        EXPECT_EQ(busy_retry::windowsRenameOutcome(c.code, c.destinationExists), c.outcome)
            << c.code << (c.destinationExists ? " with" : " without") << " a destination";
    }
}

}  // namespace
