#pragma once

#include <string>

#include "server_config.h"
#include "update_signer.h"

// Sample applications for a new data folder: small programs that visibly start (a line in
// "started.txt" beside them and, with a display, a window), one per role, a newer version of
// Hello Shell kept aside in samples/ for a demo to publish, and a launcher release, signed by
// launcherSigner when one is given. Throws std::runtime_error or ConfigError when something
// cannot be written.
void writeSampleApps(const DataFolder& folder, const ServerConfig& config,
                     const std::string& platform, const UpdateSigner* launcherSigner = nullptr);

// The version after `version`: its last number plus one ("1.0.0" gives "1.0.1").
std::string nextVersion(const std::string& version);
