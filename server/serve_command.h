#pragma once

#include "command_line.h"

// `serve`: runs the HTTP server on the data folder until SIGTERM or SIGINT. Returns the exit
// code; throws ConfigError for a data folder it cannot serve.
int runServe(const CommandLine& line);
