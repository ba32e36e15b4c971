#pragma once

#include <string>

#include "command_line.h"
#include "digest_cache.h"
#include "server_config.h"

// Adds one archive as a version of an application whose manifest exists. The archive is
// copied beside its place and renamed into it, so a running server never sees half of it; with
// a digest cache, the copy's digest is written to the cache before the rename, so a running
// server never hashes it. Throws ConfigError naming what is wrong. Returns the path below the
// data folder.
std::string publishArchive(const DataFolder& folder, const ServerConfig& config,
                           const std::string& app, const std::string& version,
                           const std::string& platform, const std::string& archive,
                           DigestCache* digests = nullptr);

// `publish`: prints what it published. Returns the exit code.
int runPublish(const CommandLine& line);
