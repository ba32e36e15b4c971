#pragma once

#include "command_line.h"

// `keys add|list|revoke`: manages the API keys of a data folder's config.json. Returns the exit
// code; throws ConfigError when the config cannot be read or written.
int runKeys(const CommandLine& line);
