#pragma once

#include <string>

#include "command_line.h"
#include "server_config.h"
#include "update_signer.h"

// Adds a launcher release: client/<platform>/<version>/<package>.zip with its digest file
// "<package>.zip.sha256" and, when a signer is given, its signature "<package>.zip.sig", where
// the update document points. The digest and the signature are in place before the package
// appears, so a running server never offers a release without them. Throws ConfigError naming
// what is wrong. Returns the package's path below the data folder.
std::string publishLauncherRelease(const DataFolder& folder, const std::string& version,
                                   const std::string& platform, const std::string& package,
                                   const UpdateSigner* signer);

// `keygen`: makes the update signing key pair and prints the public key. Returns the exit code.
int runKeygen(const CommandLine& line);
// `publish-launcher`: prints what it published. Returns the exit code.
int runPublishLauncher(const CommandLine& line);

// The files `keygen` writes into its folder.
inline constexpr const char* kUpdatePrivateKeyFile = "update-signing-key.pem";
inline constexpr const char* kUpdatePublicKeyFile = "update-public-key.txt";
