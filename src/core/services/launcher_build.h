#pragma once

#include <string>

// What this launcher was built as, fixed when it was compiled: its version and platform,
// whether it updates itself (a distribution's package leaves that to the package manager), and
// whether it takes only updates signed with a built-in publisher key.
struct LauncherBuild {
    std::string version;
    std::string platform;
    bool selfUpdate = true;
    bool signedUpdates = false;
    // The source revision it was built from (git's short commit id), "unknown" outside git.
    std::string commit;

    // This build's facts (the build options TOVIK_DISTRIBUTION_BUILD and
    // TOVIK_UPDATE_PUBLIC_KEY).
    static LauncherBuild current();

    // What `--version` prints, one fact per line, for example:
    //   tovik-launcher 1.0.0
    //   platform: linux-x64
    //   self-update: off (updates are installed by the package manager)
    //   signed updates: off
    std::string describe(const std::string& program) const;
};
