#pragma once

#include <optional>
#include <string>

// The product version of the launcher's own executable, the last source of the current version
// after the version files.

// The version cut before the first "+" (build metadata): "1.4.0+12" gives "1.4.0"; a version
// without "+" is returned whole.
std::string stripBuildMetadata(const std::string& productVersion);

// The running launcher's product version, cut by stripBuildMetadata, or nothing when it cannot be
// read. Windows reads the executable's version resource; other systems give the version the
// build was configured with.
std::optional<std::string> runningProductVersion();

#ifdef _WIN32
// The "ProductVersion" string of an executable's version resource, as written there, or nothing
// when the file has no readable one.
std::optional<std::string> productVersionOf(const std::string& executablePath);
#endif
