#pragma once

#include "command_line.h"

// `init`: makes a new data folder and prints its API keys once. Returns the exit code;
// throws ConfigError when the folder cannot be made.
int runInit(const CommandLine& line);
