#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cancel_token.h"
#include "net/download_rate_limit.h"
#include "net/http_client.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that only moves when the bucket sleeps on it: waits are counted, not spent.
struct FakeClock {
    Clock::time_point now = Clock::time_point{} + 1h;
    Clock::duration slept{0};
    Clock::duration longestSleep{0};
    std::function<void()> onSleep;

    DownloadRateLimit::Clock clock() {
        return DownloadRateLimit::Clock{[this] { return now; },
                                        [this](Clock::duration duration) {
                                            now += duration;
                                            slept += duration;
                                            longestSleep = std::max(longestSleep, duration);
                                            if (onSleep) onSleep();
                                        }};
    }
    double seconds() const { return std::chrono::duration<double>(slept).count(); }
};

TEST(DownloadRateLimitTest, WithoutALimitNothingWaitsAndEveryByteCounts) {
    FakeClock fake;
    DownloadRateLimit limit(fake.clock());
    for (int i = 0; i < 100; ++i) limit.take(256 * 1024);
    EXPECT_EQ(fake.slept, Clock::duration(0));
    EXPECT_EQ(limit.takenBytes(), 100 * 256 * 1024);
    EXPECT_EQ(limit.limit(), std::nullopt);
}

struct PaceCase {
    const char* name;
    std::int64_t rate;
    std::size_t piece;
};

class DownloadRatePaceTest : public ::testing::TestWithParam<PaceCase> {};

// Ten seconds' worth of bytes take ten seconds, less the small burst a full bucket allows, and
// no single wait is longer than the wake-up slice.
TEST_P(DownloadRatePaceTest, TenSecondsOfBytesTakeTenSeconds) {
    FakeClock fake;
    DownloadRateLimit limit(fake.clock());
    limit.setLimit(GetParam().rate);
    const std::int64_t total = GetParam().rate * 10;
    std::int64_t taken = 0;
    while (taken < total) {
        limit.take(GetParam().piece);
        taken += static_cast<std::int64_t>(GetParam().piece);
    }
    const double expected = static_cast<double>(taken) / static_cast<double>(GetParam().rate);
    EXPECT_NEAR(fake.seconds(), expected, expected * 0.02) << GetParam().name;
    EXPECT_LE(fake.longestSleep, DownloadRateLimit::kWakeUp + 1ms);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DownloadRatePaceTest,
    ::testing::Values(PaceCase{"Kilobytes256", 256'000, 16 * 1024},
                      PaceCase{"Megabytes2", 2'000'000, 128 * 1024},
                      PaceCase{"Megabytes20", 20'000'000, 256 * 1024},
                      PaceCase{"PiecesLargerThanTheBurst", 100'000, 64 * 1024}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

// A new limit governs the bytes after it, also while a transfer waits.
TEST(DownloadRateLimitTest, AChangedLimitAppliesToTheNextBytesAndToAWaitUnderWay) {
    FakeClock fake;
    DownloadRateLimit limit(fake.clock());
    limit.setLimit(1'000'000);
    for (int i = 0; i < 50; ++i) limit.take(100'000);  // 5 MB at 1 MB/s
    EXPECT_NEAR(fake.seconds(), 5.0, 0.1);
    limit.setLimit(4'000'000);
    const auto before = fake.slept;
    for (int i = 0; i < 80; ++i) limit.take(100'000);  // 8 MB at 4 MB/s
    EXPECT_NEAR(std::chrono::duration<double>(fake.slept - before).count(), 2.0, 0.1);

    // A large debt under a low limit: turning the limit off mid-wait ends the wait at once.
    limit.setLimit(1000);
    int sleeps = 0;
    fake.onSleep = [&] {
        if (++sleeps == 3) limit.setLimit(std::nullopt);
    };
    limit.take(1'000'000);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(limit.limit(), std::nullopt);
}

TEST(DownloadRateLimitTest, ACancelEndsTheWaitAndTheBytesStillCount) {
    FakeClock fake;
    DownloadRateLimit limit(fake.clock());
    limit.setLimit(1000);
    CancelToken cancel;
    fake.onSleep = [&] { cancel.cancel(); };
    EXPECT_THROW(limit.take(1'000'000, &cancel), OperationCanceled);
    EXPECT_EQ(limit.takenBytes(), 1'000'000);
    EXPECT_LE(fake.slept, DownloadRateLimit::kWakeUp + 1ms);
}

// Two transfers at once share one budget: together they wait as long as one would for all
// the bytes.
TEST(DownloadRateLimitTest, TwoTakersShareOneBudget) {
    FakeClock fake;
    std::mutex clockMutex;
    DownloadRateLimit limit(DownloadRateLimit::Clock{[&] {
                                                         std::lock_guard lock(clockMutex);
                                                         return fake.now;
                                                     },
                                                     [&](Clock::duration duration) {
                                                         {
                                                             std::lock_guard lock(clockMutex);
                                                             // Each sleep moves the shared clock by
                                                             // half its length, as if two sleepers
                                                             // overlapped. Whatever the
                                                             // interleaving, the budget grows only
                                                             // with the clock.
                                                             fake.now += (duration + 1ns) / 2;
                                                             fake.slept += (duration + 1ns) / 2;
                                                         }
                                                         std::this_thread::yield();
                                                     }});
    limit.setLimit(1'000'000);
    std::vector<std::thread> takers;
    for (int t = 0; t < 2; ++t) {
        takers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) limit.take(50'000);
        });
    }
    for (std::thread& taker : takers) taker.join();
    EXPECT_EQ(limit.takenBytes(), 5'000'000);
    // 5 MB at 1 MB/s: the clock had to move 5 s less the burst, not 2.5 s as two budgets would.
    EXPECT_GE(fake.seconds(), 4.9);
}

TEST(DownloadRateLimitTest, ReceivePiecesShrinkUnderALowLimit) {
    DownloadRateLimit limit;
    EXPECT_EQ(limit.receiveChunk(), 256u * 1024u);
    limit.setLimit(256'000);
    EXPECT_EQ(limit.receiveChunk(), 16u * 1024u);
    limit.setLimit(20'000'000);
    EXPECT_EQ(limit.receiveChunk(), 256u * 1024u);
    limit.setLimit(0);
    EXPECT_EQ(limit.limit(), std::nullopt);
}

struct RateTextCase {
    const char* name;
    const char* text;
    std::optional<std::int64_t> rate;
};

class RateTextTest : public ::testing::TestWithParam<RateTextCase> {};

TEST_P(RateTextTest, ReadsTheCommandLineForms) {
    EXPECT_EQ(parseRateText(GetParam().text), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Texts, RateTextTest,
                         ::testing::Values(RateTextCase{"Kilo", "500K", 500'000},
                                           RateTextCase{"Mega", "8M", 8'000'000},
                                           RateTextCase{"LowerCase", "8m", 8'000'000},
                                           RateTextCase{"Bytes", "250000", 250'000},
                                           RateTextCase{"Decimal", "1.5M", 1'500'000},
                                           RateTextCase{"WithUnitText", "500KB/s", 500'000},
                                           RateTextCase{"Zero", "0", std::nullopt},
                                           RateTextCase{"Empty", "", std::nullopt},
                                           RateTextCase{"OnlyAUnit", "K", std::nullopt},
                                           RateTextCase{"Negative", "-5K", std::nullopt},
                                           RateTextCase{"TwoPoints", "1.2.3M", std::nullopt},
                                           RateTextCase{"OtherUnit", "5G", std::nullopt},
                                           RateTextCase{"Words", "fast", std::nullopt}),
                         [](const ::testing::TestParamInfo<RateTextCase>& info) {
                             return std::string(info.param.name);
                         });

// --- the budget on real transfers -------------------------------------------------------------

std::string body(std::size_t size, char fill) { return std::string(size, fill); }

// Two downloads from a loopback server at once, under one limit: both arrive whole, every byte
// of both was counted against the one budget, and at no moment had the budget granted more than
// the rate allows since the start (a slow machine only grants less).
TEST(DownloadRateLimitTransferTest, TwoConcurrentDownloadsDrawFromOneBudget) {
    TestServer server;
    server.on("GET", "/a", TestResponse::text(200, body(600'000, 'a')));
    server.on("GET", "/b", TestResponse::text(200, body(600'000, 'b')));
    DownloadRateLimit limit;
    constexpr std::int64_t kRate = 800'000;
    limit.setLimit(kRate);
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    std::vector<std::string> bodies(2);
    std::vector<std::thread> transfers;
    for (int i = 0; i < 2; ++i) {
        transfers.emplace_back([&, i] {
            HttpRequest request;
            request.url = server.url(i == 0 ? "/a" : "/b");
            request.rateLimit = &limit;
            HttpClient::stream(request, {}, [&](const char* data, std::size_t size) {
                bodies[static_cast<std::size_t>(i)].append(data, size);
            });
        });
    }
    std::int64_t worstExcess = std::numeric_limits<std::int64_t>::min();
    std::thread watcher([&] {
        while (!done) {
            const std::int64_t granted = limit.takenBytes();
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            worstExcess =
                std::max(worstExcess, granted - static_cast<std::int64_t>(kRate * elapsed));
            std::this_thread::sleep_for(20ms);
        }
    });
    for (std::thread& transfer : transfers) transfer.join();
    done = true;
    watcher.join();
    EXPECT_EQ(bodies[0], body(600'000, 'a'));
    EXPECT_EQ(bodies[1], body(600'000, 'b'));
    EXPECT_EQ(limit.takenBytes(), 1'200'000);
    // The burst of a full bucket and one receive piece per transfer, at most.
    EXPECT_LE(worstExcess, 50'000 + 2 * static_cast<std::int64_t>(limit.receiveChunk()));
}

// A download under a very low limit would take minutes; lifting the limit while it runs lets it
// finish at once.
TEST(DownloadRateLimitTransferTest, ALimitLiftedMidTransferAppliesToIt) {
    TestServer server;
    server.on("GET", "/big", TestResponse::text(200, body(2'000'000, 'x')));
    DownloadRateLimit limit;
    limit.setLimit(20'000);  // 100 s for the whole body
    std::atomic<std::int64_t> received{0};
    std::thread transfer([&] {
        HttpRequest request;
        request.url = server.url("/big");
        request.rateLimit = &limit;
        HttpClient::stream(request, {}, [&](const char*, std::size_t size) {
            received += static_cast<std::int64_t>(size);
        });
    });
    while (received == 0) std::this_thread::sleep_for(10ms);
    EXPECT_LT(received.load(), 2'000'000);
    limit.setLimit(std::nullopt);
    transfer.join();
    EXPECT_EQ(received.load(), 2'000'000);
}

// A cancel reaches a transfer that waits for the budget.
TEST(DownloadRateLimitTransferTest, ACancelStopsATransferThatWaitsForTheBudget) {
    TestServer server;
    server.on("GET", "/big", TestResponse::text(200, body(2'000'000, 'x')));
    DownloadRateLimit limit;
    limit.setLimit(20'000);
    CancelToken cancel;
    std::atomic<std::int64_t> received{0};
    HttpRequest request;
    request.url = server.url("/big");
    request.rateLimit = &limit;
    request.cancel = &cancel;
    std::thread canceler([&] {
        while (received == 0) std::this_thread::sleep_for(10ms);
        cancel.cancel();
    });
    EXPECT_THROW(HttpClient::stream(request, {},
                                    [&](const char*, std::size_t size) {
                                        received += static_cast<std::int64_t>(size);
                                    }),
                 OperationCanceled);
    canceler.join();
    EXPECT_LT(received.load(), 2'000'000);
}

}  // namespace
