/*
 * Decides whether a failed download gets another attempt and how long to wait first. A Retry-After
 * text becomes a wait already held to the cap, and delayAfter returns such a wait unchanged,
 * without jitter. Otherwise the wait doubles with each attempt, which the caller counts: only the
 * random generator changes between calls.
 */
#include "services/download_retry.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>

bool isRetryableStatus(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

std::optional<std::chrono::milliseconds> parseRetryAfter(const std::string& value,
                                                         std::chrono::milliseconds cap,
                                                         std::chrono::system_clock::time_point now) {
    const auto begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const std::string text = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // More digits than any sane wait: capped rather than overflowed.
        if (text.size() > 9) return cap;
        // Nine digits at most fit even a 32-bit long, so stol cannot overflow; "120" with a 60 s
        // cap gives 60000 ms.
        return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stol(text)), cap);
    }
    // curl_getdate reads the three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
    const time_t when = curl_getdate(text.c_str(), nullptr);
    if (when == -1) return std::nullopt;
    const auto wait = std::chrono::system_clock::from_time_t(when) - now;
    // A date already past gives a zero wait, not nullopt, which would bring in the backoff.
    if (wait <= std::chrono::milliseconds(0)) return std::chrono::milliseconds(0);
    return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(wait), cap);
}

RetryBackoff::RetryBackoff(const DownloadRetryPolicy& policy)
    : _policy(policy), _random(std::random_device{}()) {}

std::chrono::milliseconds RetryBackoff::delayAfter(
    int attempt, std::optional<std::chrono::milliseconds> retryAfter) {
    if (retryAfter) return *retryAfter;
    // An attempt below 1 counts as 1; attempt 3 on a 1000 ms base gives 4000 ms, spread by a 0.25
    // jitter to 3000-5000 ms.
    const double base =
        static_cast<double>(_policy.backoffBase.count()) * std::ldexp(1.0, std::max(attempt, 1) - 1);
    std::uniform_real_distribution<double> spread(-_policy.jitter, _policy.jitter);
    const double jittered = base * (1.0 + (_policy.jitter > 0 ? spread(_random) : 0.0));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(std::max(0.0, jittered))));
}
