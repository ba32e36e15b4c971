#pragma once

#include <functional>
#include <optional>
#include <string>

// The launcher's own version and the ordering of version texts.

// The platform's product version of the running launcher, already cut before any "+";
// nullopt (or an exception) when it cannot be read.
using ProductVersionLookup = std::function<std::optional<std::string>()>;

// The version of the launcher installed in installDir: "data/launcher.version", else the legacy
// "launcher.version" beside the executable (moved to the preferred place when used), else the
// product version, else "0.0.0". Never throws.
std::string getCurrentVersion(const std::string& installDir,
                              const ProductVersionLookup& productVersion);
// The same for the running launcher and its own product version.
std::string getCurrentVersion();

// -1, 0 or 1 as a orders below, equal to or above b. Dotted integers (an optional leading "v";
// pieces in decimal or "0x" hexadecimal with an optional sign, each within 64 bits) compare
// numerically with missing pieces as 0; anything else compares as lower-cased text.
int compareVersions(const std::string& a, const std::string& b);
