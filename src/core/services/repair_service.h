#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "manifest/file_verifier.h"
#include "manifest/installed_manifests.h"
#include "net/http_client.h"
#include "services/flow_progress.h"
#include "services/state_service.h"

class DownloadRateLimit;

// What a check of an installed app found, and what repairing it would download.
struct RepairPlan {
    std::string id;
    std::string appDir;
    InstalledManifest installed;
    VerifyReport report;
    // The broken files can be fetched alone by their byte ranges; else the whole archive.
    bool ranged = false;
    std::int64_t downloadBytes = 0;
};

struct RepairResult {
    std::int64_t bytesDownloaded = 0;
    std::size_t filesReplaced = 0;
    // The whole archive was downloaded, and why ("" when only the broken files were).
    std::string wholeArchiveReason;
};

// Verifies an installed app against the manifest it was installed from, and repairs it by
// replacing exactly the missing, changed and unreadable files: fetched alone by Range from the
// app's archive where the manifest gives their ranges and the server serves them, else taken
// from the whole archive. Each new file is checked against the manifest and then renamed over
// the broken one from a sibling file, so a crash leaves either file whole. Files that are not
// in the manifest are never touched. Blocking: call it off the UI thread.
class RepairService {
public:
    RepairService(StateService& stateService, std::optional<std::string> token);
    void setRateLimit(DownloadRateLimit* rateLimit) { _rateLimit = rateLimit; }

    // An app installed before the launcher kept file lists gets the catalog's trusted manifest
    // when the catalog offers the installed version (kept from then on). Throws
    // InstallException "<id> is not installed." or "No file list is kept for <id>: …".
    RepairPlan check(const std::string& id, const FileVerifier::ProgressCallback& progress = {},
                     const CancelToken* cancel = nullptr);

    // Runs as a flow (one at a time with installs, updates and uninstalls). An intact app
    // needs nothing. Throws InstallException, HttpError, FileSystemError, OperationCanceled
    // (before the first file is replaced).
    RepairResult repair(const RepairPlan& plan, const FlowProgressCallback& progress = {},
                        const CancelToken* cancel = nullptr);

    // The name of the sibling file a repaired file is written to before it replaces the file.
    static std::string repairFileOf(const std::string& path) { return path + ".tovik-repair"; }

private:
    std::optional<InstalledManifest> _adoptFromCatalog(const std::string& id, const AppState& state,
                                                       const InstalledAppEntry& entry);
    // Renames each checked sibling file over its broken file.
    static void _replace(const RepairPlan& plan, const std::vector<std::string>& broken,
                         RepairResult& result);
    // The whole archive: downloaded, checked, unpacked beside the app; the broken files are
    // copied out of it to their sibling files.
    std::int64_t _fromWholeArchive(const RepairPlan& plan, const std::vector<std::string>& broken,
                                   const AppState& state, const FlowProgressCallback& progress,
                                   const CancelToken* cancel);

    StateService& _stateService;
    std::optional<std::string> _token;
    DownloadRateLimit* _rateLimit = nullptr;
};
