/*
 * Slows down login guessing with two maps of token buckets, one keyed by client address and one by
 * key prefix, both guarded by one mutex. An attempt takes a token from both buckets or from
 * neither, and a success puts one back into each. No timer runs: a bucket is topped up from
 * elapsed time when it is next touched.
 */
#include "login_limiter.h"

#include <algorithm>
#include <cmath>

namespace {

// Buckets kept before the full ones (which are the same as none) are dropped.
constexpr std::size_t kMaxBuckets = 100000;
// "tvk_" and eight hexadecimal digits of a generated key.
constexpr std::size_t kPrefixLength = 12;

}  // namespace

LoginLimiter::LoginLimiter(LoginLimits limits, Clock clock)
    : _limits(limits), _clock(std::move(clock)) {}

std::string LoginLimiter::prefixOf(const std::string& key) { return key.substr(0, kPrefixLength); }

// The caller must hold _mutex. A new name starts with a full bucket. With 10 per minute and a
// burst of 5, an empty bucket touched 12 seconds later holds 2 tokens.
LoginLimiter::Bucket& LoginLimiter::_refilled(std::map<std::string, Bucket>& buckets,
                                              const std::string& name,
                                              std::chrono::steady_clock::time_point now) {
    auto [it, added] = buckets.try_emplace(name, Bucket{_limits.burst, now});
    Bucket& bucket = it->second;
    if (!added) {
        const double minutes = std::chrono::duration<double>(now - bucket.updated).count() / 60.0;
        bucket.tokens = std::min(_limits.burst, bucket.tokens + minutes * _limits.perMinute);
        bucket.updated = now;
    }
    return bucket;
}

void LoginLimiter::_forgetFull(std::chrono::steady_clock::time_point now) {
    for (auto* buckets : {&_byAddress, &_byPrefix}) {
        // A bucket that would be full by now can go, since _refilled would recreate it full.
        std::erase_if(*buckets, [&](auto& entry) {
            const double minutes =
                std::chrono::duration<double>(now - entry.second.updated).count() / 60.0;
            return entry.second.tokens + minutes * _limits.perMinute >= _limits.burst;
        });
        // Still too many: under a flood of addresses, forget them all rather than grow.
        if (buckets->size() > kMaxBuckets) buckets->clear();
    }
}

std::int64_t LoginLimiter::attempt(const std::string& address, const std::string& key) {
    std::lock_guard lock(_mutex);
    const auto now = _clock();
    // Forgetting comes before the references below are taken, because erasing entries would leave
    // them dangling.
    if (_byAddress.size() + _byPrefix.size() > kMaxBuckets) _forgetFull(now);
    Bucket& byAddress = _refilled(_byAddress, address, now);
    Bucket& byPrefix = _refilled(_byPrefix, prefixOf(key), now);
    // The emptier bucket decides. Holding 0.7 tokens lacks 0.3, which at 10 per minute takes 1.8
    // seconds, answered as 2.
    const double lacking = std::max(1.0 - byAddress.tokens, 1.0 - byPrefix.tokens);
    if (lacking > 0) {
        return std::max<std::int64_t>(
            1, static_cast<std::int64_t>(std::ceil(lacking * 60.0 / _limits.perMinute)));
    }
    byAddress.tokens -= 1;
    byPrefix.tokens -= 1;
    return 0;
}

void LoginLimiter::succeeded(const std::string& address, const std::string& key) {
    std::lock_guard lock(_mutex);
    const auto now = _clock();
    Bucket& byAddress = _refilled(_byAddress, address, now);
    Bucket& byPrefix = _refilled(_byPrefix, prefixOf(key), now);
    byAddress.tokens = std::min(_limits.burst, byAddress.tokens + 1);
    byPrefix.tokens = std::min(_limits.burst, byPrefix.tokens + 1);
}
