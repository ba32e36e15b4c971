#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class CancelToken;

// The launcher's one budget for download speed: a token bucket that every transfer of the
// process draws from as its bytes arrive (HttpRequest::rateLimit), so that two downloads together
// stay under the cap. Thread-safe. A transfer that took more than the budget holds blocks in
// take(), asleep until the budget has caught up: never spinning, and waking at least every
// 50 ms so that a cancel, a changed limit or a limit turned off takes effect at once.
// One instance per front end (the window's and the command line's flow record owns it).
class DownloadRateLimit {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the time comes from; tests pass a fake one that moves when slept on.
    struct Clock {
        std::function<TimePoint()> now;
        std::function<void(Duration)> sleepFor;
    };
    static Clock systemClock();

    explicit DownloadRateLimit(Clock clock = systemClock());

    // Bytes per second; absent, or 0 and less, for no limit. Applies to transfers that run.
    void setLimit(std::optional<std::int64_t> bytesPerSecond);
    std::optional<std::int64_t> limit() const;

    // Counts `bytes` that just arrived against the budget, and returns once the budget has
    // room again (at once without a limit). A canceled token ends the wait with
    // OperationCanceled; the bytes still count.
    void take(std::size_t bytes, const CancelToken* cancel = nullptr);

    // Every byte taken since the start, limited or not.
    std::int64_t takenBytes() const;
    // The most a transfer starting now should receive in one piece: small enough under a low
    // limit that its waits stay short and even.
    std::size_t receiveChunk() const;

    // The longest single sleep, so a cancel or a new limit is seen soon.
    static constexpr std::chrono::milliseconds kWakeUp{50};

private:
    // Adds what the time since the last refill earned, up to the burst the bucket holds.
    void _refill(TimePoint now);
    double _capacity() const;

    Clock _clock;
    mutable std::mutex _mutex;
    std::int64_t _rate = 0;
    // May go below zero: bytes received ahead of the budget, which the next waits pay back.
    double _tokens = 0;
    TimePoint _refilledAt;
    std::int64_t _taken = 0;
};

// Reads a rate as written for the command line: a whole or decimal number with an optional
// unit K or M (thousands, millions; either case, with or without a trailing "B", "/s"):
// "500K", "8M", "250000", "1.5M". Zero or less, or anything else, is nothing.
std::optional<std::int64_t> parseRateText(const std::string& text);
