#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/version_order.h"

// The launcher's own version.

// The platform's product version of the running launcher, already cut before any "+";
// nullopt (or an exception) when it cannot be read.
using ProductVersionLookup = std::function<std::optional<std::string>()>;

// The version of the launcher installed in installDir: "data/launcher.version", else the legacy
// "launcher.version" beside the executable (moved to the preferred place when used), else the
// product version, else "0.0.0". Never throws.
std::string getCurrentVersion(const std::string& installDir,
                              const ProductVersionLookup& productVersion);
