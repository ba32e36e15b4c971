#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "server_config.h"

// The file manifests beside published archives: "<archive>.manifest.json" lists every file the
// archive unpacks to with its size and SHA-256 (ArchiveFileManifest), so that launchers can
// verify, repair and update an installed app file by file. Served like the archive itself.
class ArchiveManifests {
public:
    static constexpr const char* kSuffix = ".manifest.json";

    static std::string manifestPathOf(const std::string& archivePath) {
        return archivePath + kSuffix;
    }
    static bool isManifestName(const std::string& name) { return name.ends_with(kSuffix); }

    // Writes the manifest of the archive at `archivePath` (published under `archiveName`) to
    // `manifestPath`, through a hidden temporary file beside it that is renamed into place.
    // Throws std::runtime_error.
    static void write(const std::string& archivePath, const std::string& archiveName,
                      const std::string& manifestPath);

    // Writes the manifest of every published archive that has none, or one older than the
    // archive. Returns how many it wrote; an archive it cannot read is reported to `errors`.
    static std::size_t addMissing(const DataFolder& folder, std::ostream& errors);
};

struct CommandLine;
// `tovik-server manifests DIR`.
int runManifests(const CommandLine& line);
