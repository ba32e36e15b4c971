#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "net/http_limits.h"

// When and how soon a broken download is tried again. The production values are constants,
// not settings; tests pass shorter times so that a table of failures runs in seconds.
struct DownloadRetryPolicy {
    // Attempts in a row, the first included. An attempt that took the kept bytes a good share
    // (1 MiB) past the furthest point of the run before it broke starts a new row, and the next
    // attempt follows without a wait: a connection that drops every 100 MiB still gets the whole
    // file. One that breaks where an earlier one did, after starting over, counts in the row.
    int maxAttempts = 5;
    // Times a run may throw its bytes away and start the file over from zero (no validator to
    // continue with, a 416, a range of another version, a whole file for a range); the next
    // time fails the download. One less than maxAttempts: a connection that breaks at the same
    // place each time runs out of attempts first and ends with its own error, so only restarts
    // that each got further (bought with the whole file again and again) meet this limit.
    int maxRestarts = 4;
    // The wait before attempt k + 1 is backoffBase * 2^(k-1) (1, 2, 4, 8 s), each spread by
    // up to jitter either way so that many launchers do not come back at the same moment.
    std::chrono::milliseconds backoffBase{1000};
    double jitter = 0.25;
    // A server's Retry-After is honoured up to this long.
    std::chrono::milliseconds retryAfterCap{60'000};
    // A download that receives no byte for this long is cut and tried again.
    std::chrono::milliseconds stallLimit = http_limits::kDownloadStall;
};

// The statuses that say "try again later": a time-out, too many requests, or a server error
// that is usually passing.
bool isRetryableStatus(int status);

// A Retry-After value, delta-seconds or an HTTP date (relative to `now`), as a wait of at
// most `cap`; nullopt when the text is neither.
std::optional<std::chrono::milliseconds> parseRetryAfter(
    const std::string& value, std::chrono::milliseconds cap,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The waits between attempts of one download.
class RetryBackoff {
public:
    explicit RetryBackoff(const DownloadRetryPolicy& policy);

    // The wait after the failed attempt `attempt` (1-based): the server's Retry-After when it
    // gave one, else the jittered exponential backoff.
    std::chrono::milliseconds delayAfter(int attempt,
                                         std::optional<std::chrono::milliseconds> retryAfter);

private:
    DownloadRetryPolicy _policy;
    std::minstd_rand _random;
};
