#include "net/download_rate_limit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <thread>

#include "cancel_token.h"

namespace {

// The burst a full bucket allows after a pause in the traffic: a twentieth of a second's worth,
// at least one receive piece.
constexpr double kBurstSeconds = 0.05;
constexpr double kMinBurstBytes = 16 * 1024;
// Receive pieces under a limit: about a sixteenth of a second's worth, within these bounds.
constexpr std::size_t kMinChunk = 16 * 1024;
constexpr std::size_t kMaxChunk = 256 * 1024;

double seconds(DownloadRateLimit::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

DownloadRateLimit::Clock DownloadRateLimit::systemClock() {
    return Clock{[] { return std::chrono::steady_clock::now(); },
                 [](Duration duration) { std::this_thread::sleep_for(duration); }};
}

DownloadRateLimit::DownloadRateLimit(Clock clock)
    : _clock(std::move(clock)), _refilledAt(_clock.now()) {}

void DownloadRateLimit::setLimit(std::optional<std::int64_t> bytesPerSecond) {
    const std::int64_t rate = bytesPerSecond && *bytesPerSecond > 0 ? *bytesPerSecond : 0;
    std::lock_guard lock(_mutex);
    const TimePoint now = _clock.now();
    if (_rate > 0) _refill(now);
    if (_rate == 0 || rate == 0) {
        // From no limit, or to none: nothing is owed, nothing saved up.
        _tokens = 0;
    }
    _rate = rate;
    _refilledAt = now;
    if (_rate > 0) _tokens = std::min(_tokens, _capacity());
}

std::optional<std::int64_t> DownloadRateLimit::limit() const {
    std::lock_guard lock(_mutex);
    return _rate > 0 ? std::optional<std::int64_t>(_rate) : std::nullopt;
}

void DownloadRateLimit::take(std::size_t bytes, const CancelToken* cancel) {
    std::unique_lock lock(_mutex);
    _taken += static_cast<std::int64_t>(bytes);
    if (_rate == 0) return;
    _refill(_clock.now());
    _tokens -= static_cast<double>(bytes);
    for (;;) {
        if (_rate == 0 || _tokens >= 0) return;
        // Asleep until the debt is paid at the current rate, a slice at a time.
        const auto due = std::chrono::duration<double>(-_tokens / static_cast<double>(_rate));
        const Duration wait =
            std::min<Duration>(std::chrono::duration_cast<Duration>(due) + Duration(1), kWakeUp);
        lock.unlock();
        CancelToken::throwIfCanceled(cancel);
        _clock.sleepFor(wait);
        CancelToken::throwIfCanceled(cancel);
        lock.lock();
        if (_rate > 0) _refill(_clock.now());
    }
}

std::int64_t DownloadRateLimit::takenBytes() const {
    std::lock_guard lock(_mutex);
    return _taken;
}

std::size_t DownloadRateLimit::receiveChunk() const {
    std::lock_guard lock(_mutex);
    if (_rate == 0) return kMaxChunk;
    return std::clamp(static_cast<std::size_t>(_rate / 16), kMinChunk, kMaxChunk);
}

void DownloadRateLimit::_refill(TimePoint now) {
    const double earned = seconds(now - _refilledAt) * static_cast<double>(_rate);
    if (earned > 0) _tokens = std::min(_capacity(), _tokens + earned);
    _refilledAt = std::max(_refilledAt, now);
}

double DownloadRateLimit::_capacity() const {
    return std::max(kMinBurstBytes, static_cast<double>(_rate) * kBurstSeconds);
}

std::optional<std::int64_t> parseRateText(const std::string& text) {
    std::string rest = text;
    // Trailing "/s" and "B" are allowed and mean nothing more.
    const auto endsWith = [&rest](const std::string& tail) {
        if (rest.size() < tail.size()) return false;
        std::string end = rest.substr(rest.size() - tail.size());
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return end == tail;
    };
    if (endsWith("/s")) rest.resize(rest.size() - 2);
    if (endsWith("b")) rest.resize(rest.size() - 1);
    double factor = 1;
    if (endsWith("k")) {
        factor = 1e3;
        rest.resize(rest.size() - 1);
    } else if (endsWith("m")) {
        factor = 1e6;
        rest.resize(rest.size() - 1);
    }
    if (rest.empty() || rest.size() > 15) return std::nullopt;
    // By hand rather than with stod, which reads the decimal point of the C locale.
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool inFraction = false;
    bool digits = false;
    for (const char c : rest) {
        if (c == '.' && !inFraction) {
            inFraction = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
            if (inFraction) {
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const double value = (whole + fraction) * factor;
    if (!(value >= 1) || value > 1e12) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}
