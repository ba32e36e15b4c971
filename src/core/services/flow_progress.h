#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Where an install or update flow is, as its progress callback reports it.
enum class FlowPhase {
    Waiting,      // another flow (of this or another launcher) runs first
    Downloading,  // bytes of the archive arrive: received of total
    Checking,     // the digest of the downloaded archive is compared
    Unpacking,    // the archive is unpacked beside the target folder
    Finishing,    // the new folder is moved in and the state saved: no longer cancelable
};

struct FlowProgress {
    FlowPhase phase = FlowPhase::Waiting;
    std::int64_t received = 0;
    // The whole size when the server announced it.
    std::optional<std::int64_t> total;

    bool operator==(const FlowProgress&) const = default;
};

// Called on the flow's own thread; keep it short (post the figures to the UI thread).
using FlowProgressCallback = std::function<void(const FlowProgress&)>;
