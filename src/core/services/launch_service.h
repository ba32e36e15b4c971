#pragma once

#include "models/state_model.h"

// Starts installed applications. Holds no state; the process is started detached and not
// watched, and nothing is written to the state.
class LaunchService {
public:
    // Starts the entry's program ("executable") or its script under the Python interpreter
    // found on PATH ("python"), in the entry's working folder. Returns once the process exists.
    // Throws LaunchException for every failure it detects itself.
    void launchAppEntry(const InstalledAppEntry& entry) const;
};
