#pragma once

#include <string>
#include <vector>

#include "models/state_model.h"

// What starting an installed app runs: the program (a path, or a name looked up on PATH), its
// arguments and the folder it runs in. Shortcuts start the same.
struct LaunchCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDir;
    // The program is the Python interpreter, named without a folder.
    bool python = false;
};

// Starts installed applications. Holds no state; the process is started detached and not
// watched, and nothing is written to the state.
class LaunchService {
public:
    // Starts the entry's program ("executable") or its script under the Python interpreter
    // found on PATH ("python"), in the entry's working folder. Returns once the process exists.
    // Throws LaunchException for every failure it detects itself.
    void launchAppEntry(const InstalledAppEntry& entry) const;
    // What launchAppEntry starts for the entry. Throws LaunchException for an entry that is
    // not installed or has an unknown launch type.
    LaunchCommand commandFor(const InstalledAppEntry& entry) const;
};
