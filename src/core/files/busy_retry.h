#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

// Retrying a file operation that the system refuses for a moment: on Windows an antivirus
// scanner or an indexer opens new files briefly, and a rename meanwhile fails with a sharing
// violation or access denied. Such an operation is tried again, waiting longer each time, until
// it succeeds, fails for another reason, or the time limit has passed.
namespace busy_retry {

enum class Outcome {
    Done,
    // Refused for now; worth another try.
    Busy,
    Failed,
};

struct Policy {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // No new attempt starts later than this after the first one.
    std::chrono::milliseconds limit{10000};
    // The first wait; each next one is twice as long, at most `maxDelay`.
    std::chrono::milliseconds firstDelay{50};
    std::chrono::milliseconds maxDelay{1000};
    Clock now = [] { return std::chrono::steady_clock::now(); };
    Sleep sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
};

// Runs `attempt` until it is Done or Failed, or Busy when the limit has passed; returns the
// last outcome. A wait never reaches beyond the limit: the last attempt is made at the limit.
Outcome run(const std::function<Outcome()>& attempt, const Policy& policy = {});

// How a Windows error code (GetLastError) of a rename counts: a sharing or lock violation, and
// access denied while nothing is in the way at the destination, are Busy; anything else
// Failed. (Access denied is also the answer when the destination folder exists.)
Outcome windowsRenameOutcome(std::uint32_t errorCode, bool destinationExists);

}  // namespace busy_retry
