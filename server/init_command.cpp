/*
 * Builds a data folder in one pass: checks first, then folders, configuration and signing key,
 * then optional samples. The API keys are gathered in memory and printed at the very end, so a run
 * that fails earlier shows none. Failures of the key file, the folders and the samples all surface
 * as ConfigError.
 */
#include "init_command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "api_keys.h"
#include "sample_apps.h"
#include "server_config.h"

namespace fs = std::filesystem;

int runInit(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    // Read first: a key that cannot be used leaves no half-made folder behind.
    std::optional<UpdateSigner> launcherSigner;
    if (!line.keyFile.empty()) {
        try {
            launcherSigner = UpdateSigner::load(line.keyFile);
        } catch (const std::runtime_error& failure) {
            throw ConfigError(failure.what());
        }
    }
    std::error_code error;
    // symlink_status does not follow a link, so a dangling one counts as existing and is refused
    // as no folder. A link to an empty folder is accepted.
    if (fs::exists(fs::symlink_status(folder.root, error))) {
        if (!fs::is_directory(folder.root)) {
            throw ConfigError(folder.root + ": exists and is not a folder");
        }
        // is_empty gives false on an error, so a folder that cannot be listed is refused as well.
        if (!fs::is_empty(folder.root, error)) {
            throw ConfigError(folder.root +
                              ": is not empty; init makes a new data folder in an empty or new "
                              "folder");
        }
    }
    for (const std::string& dir :
         {folder.root, folder.appsDir(), folder.clientDir(), folder.cacheDir()}) {
        fs::create_directories(dir, error);
        if (error) throw ConfigError(dir + ": cannot be made: " + error.message());
    }

    ServerConfig config;
    std::ostringstream keys;
    // The lowest role is what a caller without a token has; it needs no key.
    for (std::size_t i = 1; i < config.roles.size(); ++i) {
        const std::string key = ApiKeys::generate();
        // The configuration gets the digest, the output the key itself.
        config.apiKeys.push_back({config.roles[i], ApiKeys::digestOf(key), "made by init"});
        keys << "api-key " << config.roles[i] << " " << key << "\n";
    }
    config.save(folder);
    writeNewSigningKey(folder);
    if (line.samples) {
        try {
            // The configuration is read back from disk, so it must have been saved by now. Without
            // a key file the signer is null.
            writeSampleApps(folder, ServerConfig::load(folder), TOVIK_PLATFORM_ID,
                            launcherSigner ? &*launcherSigner : nullptr);
        } catch (const ConfigError&) {
            throw;
        } catch (const std::exception& failure) {
            throw ConfigError(folder.root +
                              ": cannot write the sample applications: " + failure.what());
        }
    }
    // Printed once: only their digests are kept.
    std::cout << keys.str() << std::flush;
    return 0;
}
