/*
 * Cuts the compiled-in TOVIK_VERSION, so this runningProductVersion never returns nothing.
 */
#include "os/app_version.h"

std::optional<std::string> runningProductVersion() { return stripBuildMetadata(TOVIK_VERSION); }
