#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "common/file_manifest.h"

class ZipEntryFetcher;

// Builds a new version of an app from the installed one and the entries that changed: each
// file of the new manifest whose content the installed manifest already has (under its own path
// or, renamed, under another) is taken from the installed folder; the others are fetched from
// the new archive by their byte ranges. Every file is checked against the new manifest as it is
// written, so the result is the new archive's tree or an error.
class DeltaBuild {
public:
    struct Kept {
        const FileManifestEntry* entry;  // in the new manifest
        std::string from;                // its path in the installed folder
    };
    struct Plan {
        std::vector<Kept> kept;
        std::vector<const FileManifestEntry*> fetched;
        // What fetching the changed entries downloads (their coalesced ranges).
        std::int64_t downloadBytes = 0;
    };

    // Bytes of the files taken from the installed folder so far, of all of them, and then
    // bytes of the archive received of all there are to fetch.
    using Progress = std::function<void(bool fetching, std::int64_t done, std::int64_t total)>;

    // None, with the reason, when the new version cannot be built this way: a changed file has
    // no byte range (a tar.gz, a ZIP method other than stored or deflate), or the changes add
    // up to more than half of the archive, when a full download is as good.
    static std::optional<Plan> plan(const FileManifest& installed, const FileManifest& next,
                                    std::string& reason);

    // Writes the new version into `staging` (which must not exist). `hardLinks`: unchanged
    // files are hard-linked instead of copied (only where no other folder keeps them). A file
    // of the installed folder that no longer matches its manifest is fetched instead, when it
    // can be. Throws on any failure (InstallException for a file that does not match),
    // OperationCanceled when canceled; the staging folder is then the caller's to delete.
    static void build(const Plan& plan, const FileManifest& next, const std::string& appDir,
                      const std::string& staging, bool hardLinks, ZipEntryFetcher& fetcher,
                      const Progress& progress = {}, const CancelToken* cancel = nullptr);
};
