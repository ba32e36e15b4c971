#pragma once

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Where an install or update flow is, as its progress callback reports it.
enum class FlowPhase {
    Waiting,      // another flow (of this or another launcher) runs first
    Downloading,  // bytes of the archive arrive: received of total
    Retrying,     // the download broke off and starts again in retryInSeconds (attempt of 5)
    Checking,     // the digest of the downloaded archive is compared
    Unpacking,    // the archive is unpacked beside the target folder
    Finishing,    // the new folder is moved in and the state saved: no longer cancelable
    Copying,      // a move copies the app's files: received (bytes copied) of total
};

struct FlowProgress {
    FlowPhase phase = FlowPhase::Waiting;
    std::int64_t received = 0;
    // The whole size when the server announced it.
    std::optional<std::int64_t> total;
    // While Retrying: the attempt that comes next (2 to maxAttempts), the attempts there are
    // at most, and the whole seconds left before it starts.
    int attempt = 0;
    int maxAttempts = 0;
    int retryInSeconds = 0;
    // While Downloading: only the changed files of an update are fetched, `total` bytes of them.
    bool changesOnly = false;

    bool operator==(const FlowProgress&) const = default;
};

// What a download reports while it waits for its next attempt: "retrying in 4 s (attempt 3 of 5)".
// A view that shows it as a line of its own starts it with a capital.
inline std::string retryingText(const FlowProgress& progress) {
    return QCoreApplication::translate("FlowProgress", "retrying in %1 s (attempt %2 of %3)")
        .arg(progress.retryInSeconds)
        .arg(progress.attempt)
        .arg(progress.maxAttempts)
        .toStdString();
}

// Called on the flow's own thread; keep it short (post the figures to the UI thread).
using FlowProgressCallback = std::function<void(const FlowProgress&)>;
