/*
 * Repeats an attempt with doubling waits until it succeeds, fails for good or runs out of time,
 * and classifies rename errors for that loop.
 */
#include "files/busy_retry.h"

#include <algorithm>

namespace busy_retry {

Outcome run(const std::function<Outcome()>& attempt, const Policy& policy) {
    const auto deadline = policy.now() + policy.limit;
    std::chrono::milliseconds delay = policy.firstDelay;
    for (;;) {
        const Outcome outcome = attempt();
        if (outcome != Outcome::Busy) return outcome;
        const auto now = policy.now();
        if (now >= deadline) return outcome;
        // Rounded up, because a remainder under 1 ms would otherwise become a zero wait and spin.
        // With the defaults and instant attempts the waits are 50, 100, 200, 400, 800, eight times
        // 1000, then the last 450.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        policy.sleep(std::min(delay, left));
        delay = std::min(delay * 2, policy.maxDelay);
    }
}

Outcome windowsRenameOutcome(std::uint32_t errorCode, bool destinationExists) {
    constexpr std::uint32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
    constexpr std::uint32_t kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
    constexpr std::uint32_t kLockViolation = 33;     // ERROR_LOCK_VIOLATION
    if (errorCode == kSharingViolation || errorCode == kLockViolation) return Outcome::Busy;
    if (errorCode == kAccessDenied && !destinationExists) return Outcome::Busy;
    return Outcome::Failed;
}

}  // namespace busy_retry
