#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "common/file_manifest.h"

// What a check of an app's folder against its manifest found. Paths are relative, with "/".
struct VerifyReport {
    std::vector<std::string> missing;
    std::vector<std::string> changed;     // other size or other SHA-256
    std::vector<std::string> unreadable;  // there, but could not be read
    std::vector<std::string> extra;       // not in the manifest: reported, never deleted
    std::int64_t filesChecked = 0;
    std::int64_t bytesChecked = 0;

    bool intact() const { return missing.empty() && changed.empty() && unreadable.empty(); }
    // Missing, changed and unreadable files, sorted: what a repair replaces.
    std::vector<std::string> broken() const;
};

// How far a check is: bytes and files hashed so far of all there are.
struct VerifyProgress {
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
};

// Hashes every file of a folder that a manifest names, on a worker per core with large reads,
// and lists what is missing, changed, unreadable or extra. Blocking: call it off the UI thread.
class FileVerifier {
public:
    // Called about every 100 ms and once at the end, on the calling thread.
    using ProgressCallback = std::function<void(const VerifyProgress&)>;

    // A canceled token stops it with OperationCanceled. `workers` 0: one per core.
    static VerifyReport verify(const std::string& folder, const FileManifest& manifest,
                               const ProgressCallback& progress = {},
                               const CancelToken* cancel = nullptr, unsigned workers = 0);

    // The SHA-256 of a file and its size, read in large pieces; throws FileSystemError.
    static std::string sha256Of(const std::string& path, std::int64_t* size = nullptr,
                                const CancelToken* cancel = nullptr);
};
