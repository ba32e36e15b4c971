#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// How many login attempts are allowed: a token bucket refilled at `perMinute`, holding at
// most `burst` attempts.
struct LoginLimits {
    double perMinute = 10;
    double burst = 5;
};

// Login attempts by client address and by key prefix (the first characters of the key tried,
// so that guesses at one key from many addresses are slowed too). An attempt takes one token
// from both buckets; a successful login gives them back, so only failures count.
class LoginLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LoginLimiter(LoginLimits limits, Clock clock = &std::chrono::steady_clock::now);

    // 0 when the attempt may go ahead (and is counted); otherwise the whole seconds to wait
    // before the next one may, and nothing is counted.
    std::int64_t attempt(const std::string& address, const std::string& key);
    // Gives back what attempt took for a key that proved good.
    void succeeded(const std::string& address, const std::string& key);

    static std::string prefixOf(const std::string& key);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point updated;
    };
    Bucket& _refilled(std::map<std::string, Bucket>& buckets, const std::string& name,
                      std::chrono::steady_clock::time_point now);
    void _forgetFull(std::chrono::steady_clock::time_point now);

    LoginLimits _limits;
    Clock _clock;
    std::mutex _mutex;
    std::map<std::string, Bucket> _byAddress;
    std::map<std::string, Bucket> _byPrefix;
};
