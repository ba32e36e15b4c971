/*
 * Repairs an installed app in two calls, with a RepairPlan carrying the findings of check() to
 * repair(). check() takes no flow turn, so repair() loads the state again inside its turn and
 * refuses a plan that no longer fits. repair() first gathers a checked sibling for each broken
 * file, by ranges or through _fromWholeArchive(), and then _replace() renames them in. The
 * siblings on disk are the handover between these two stages: _replace() takes a sibling's
 * presence to mean that its file is ready.
 */
#include "services/repair_service.h"

#include <QDirIterator>

#include <filesystem>

#include "archive/archive_extractor.h"
#include "errors.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "files/sibling_folders.h"
#include "files/storage_flush.h"
#include "manifest/manifest_download.h"
#include "manifest/manifest_files.h"
#include "manifest/zip_entry_fetcher.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/app_in_use.h"
#include "services/bearer_token.h"
#include "services/flow_recovery.h"
#include "services/flow_turn.h"
#include "services/install_service.h"

using manifest_files::nativePath;

namespace {

// Used for cleanup, also inside catch blocks: the error code overload keeps a failed deletion from
// replacing the exception being rethrown. A missing path is no error.
void removeQuietly(const std::string& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(file_ops::toPath(path), ignored);
}

// Sibling files of a repair that a crash cut short. Matched by their ending, not by a name
// filter: that is a QRegularExpression, and one used on a worker thread keeps a Windows
// process from ending.
void removeRepairLeftovers(const std::string& appDir) {
    // Hidden files are listed too, since a broken file, and so its sibling, may be hidden. Linked
    // folders are not entered, because FollowSymlinks is not set.
    QDirIterator it(QString::fromStdString(appDir), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".tovik-repair"))) removeQuietly(path.toStdString());
    }
}

// A missing file may have lost its folder as well, and the sibling needs that folder before it can
// be written. For "/apps/demo/lib/a.so.tovik-repair" this creates "/apps/demo/lib"; a path without
// a separator creates nothing.
void makeParent(const std::string& path) {
    const auto slash = path.find_last_of(app_paths::separator());
    if (slash != std::string::npos) file_ops::makeFolders(path.substr(0, slash));
}

}  // namespace

RepairService::RepairService(StateService& stateService, std::optional<std::string> token)
    : _stateService(stateService), _token(std::move(token)) {}

RepairPlan RepairService::check(const std::string& id,
                                const FileVerifier::ProgressCallback& progress,
                                const CancelToken* cancel) {
    const AppState state = _stateService.load();
    const InstalledAppEntry* entry = state.installedApps.find(id);
    if (!entry || !entry->installed || entry->installDir.empty()) {
        throw InstallException(id + " is not installed.");
    }
    auto installed =
        InstalledManifests(_stateService.getLauncherBaseDir()).loadVersion(id, entry->version);
    // The catalog is asked only when no list is stored for this exact version, so a check usually
    // needs no network.
    if (!installed) installed = _adoptFromCatalog(id, state, *entry);
    if (!installed) {
        throw InstallException("No file list is kept for " + id +
                               ": update or reinstall it to verify its files.");
    }
    RepairPlan plan;
    plan.id = id;
    plan.appDir = entry->installDir;
    plan.installed = std::move(*installed);
    plan.report = FileVerifier::verify(plan.appDir, plan.installed.manifest, progress, cancel);
    std::vector<const FileManifestEntry*> broken;
    plan.ranged = true;
    // The result of find() is used without a null check here and in the repair, so broken() must
    // name only paths that are in the manifest.
    for (const std::string& path : plan.report.broken()) {
        const FileManifestEntry* file = plan.installed.manifest.find(path);
        broken.push_back(file);
        // One file without zip data sends the whole repair to the archive: with three broken files
        // and one such among them, downloadBytes becomes archiveSize rather than the sum for the
        // other two.
        if (!file->zip) plan.ranged = false;
    }
    try {
        plan.downloadBytes = plan.ranged ? ZipEntryFetcher::bytesOf(broken) : 0;
    } catch (const std::invalid_argument&) {
        plan.ranged = false;
    }
    if (!plan.ranged) plan.downloadBytes = plan.installed.manifest.archiveSize;
    // Overrides both sizes set above, so an intact app reports no download.
    if (broken.empty()) plan.downloadBytes = 0;
    return plan;
}

// Finds the manifest for the installed version in the catalog and stores it for later checks. Both
// id and version must match, since the list of another release would report that release's
// differences as damage. A failure while fetching or saving is logged and becomes nullopt, which
// check() turns into its "No file list" error.
std::optional<InstalledManifest> RepairService::_adoptFromCatalog(const std::string& id,
                                                                  const AppState& state,
                                                                  const InstalledAppEntry& entry) {
    try {
        const std::string apiBaseUrl = apiBaseUrlFromState(&state);
        for (const CatalogApp& app :
             ApiService(apiBaseUrl, kPlatformId).fetchCatalog(_token).apps) {
            if (app.id != id || app.latest.version != entry.version) continue;
            ManifestDownload::Result fetched = ManifestDownload::fetch(
                app, fileRequest(app.asset.downloadUrl, apiBaseUrl, _token, _rateLimit, nullptr));
            if (!fetched.manifest) return std::nullopt;
            InstalledManifest record{entry.version, app.asset.downloadUrl, *fetched.manifest};
            InstalledManifests(_stateService.getLauncherBaseDir()).save(id, record);
            return record;
        }
    } catch (const std::exception& error) {
        qWarning("No file list for %s from the catalog: %s", id.c_str(), error.what());
    }
    return std::nullopt;
}

RepairResult RepairService::repair(const RepairPlan& plan, const FlowProgressCallback& progress,
                                   const CancelToken* cancel) {
    RepairResult result;
    const std::vector<std::string> broken = plan.report.broken();
    // Returns before the turn is taken, so an intact app does not wait behind other flows.
    if (broken.empty()) return result;
    const FlowTurn turn(cancel, [&] {
        if (progress) progress(FlowProgress{FlowPhase::Waiting, 0, std::nullopt});
    });
    // Recovery may change the state, so it runs before the load below.
    FlowRecovery::recoverDuringTurn(_stateService);
    const AppState state = _stateService.load();
    const InstalledAppEntry* entry = state.installedApps.find(plan.id);
    // Another flow may have run between the check and this turn. If the plan was made for 1.2.0
    // and the app is now 1.3.0, its manifest would put 1.2.0 files into the newer app.
    if (!entry || !entry->installed || entry->installDir != plan.appDir ||
        entry->version != plan.installed.version) {
        throw InstallException(plan.id + " changed since it was checked; check it again.");
    }
    // Has to come before any new sibling is written: a stale one would otherwise be renamed in by
    // _replace() as if it had been checked.
    removeRepairLeftovers(plan.appDir);
    const FileManifest& manifest = plan.installed.manifest;
    std::vector<const FileManifestEntry*> entries;
    for (const std::string& path : broken) {
        entries.push_back(manifest.find(path));
        makeParent(repairFileOf(nativePath(plan.appDir, path)));
    }
    try {
        bool whole = !plan.ranged;
        result.wholeArchiveReason = whole ? "the archive cannot be fetched in parts" : "";
        if (!whole) {
            ZipEntryFetcher fetcher(fileRequest(plan.installed.archiveUrl,
                                                apiBaseUrlFromState(&state), _token, _rateLimit,
                                                cancel));
            try {
                fetcher.fetch(
                    entries,
                    [&](const FileManifestEntry& file) {
                        return repairFileOf(nativePath(plan.appDir, file.path));
                    },
                    [&](std::int64_t received, std::int64_t total) {
                        if (progress)
                            progress(FlowProgress{FlowPhase::Downloading, received, total});
                    });
            } catch (const RangesNotServed&) {
                // Siblings already fetched do not matter here: the archive path writes one for
                // each broken file again.
                whole = true;
                result.wholeArchiveReason = "the server does not send parts of files";
            }
            // Counted also when the fetcher gave up: 300 bytes received here and 80000 from the
            // archive make 80300.
            result.bytesDownloaded += fetcher.bytesReceived();
        }
        if (whole) {
            result.bytesDownloaded += _fromWholeArchive(plan, broken, state, progress, cancel);
        }
        // The last look at the token. From here on the replacing runs through, so a cancel does
        // not leave the app half repaired.
        CancelToken::throwIfCanceled(cancel);
    } catch (...) {
        removeRepairLeftovers(plan.appDir);
        throw;
    }
    if (progress) progress(FlowProgress{FlowPhase::Finishing, 0, std::nullopt});
    // Each checked file replaces its broken one in one rename; the folder reaches the device.
    // A file the running app holds open cannot be replaced on Windows: "Close <id> and try
    // again", the repaired files that were renamed in staying in place.
    try {
        app_in_use::guard(plan.id, [&] { _replace(plan, broken, result); });
    } catch (...) {
        // The files replaced so far are the checked ones; the rest stay as they were.
        removeRepairLeftovers(plan.appDir);
        throw;
    }
    // Flushed once, after the last rename, so that the new names are covered as well as the
    // contents.
    storage_flush::flushTree(plan.appDir);
    return result;
}

// Can be run again after a partial pass. If two of five files were renamed before a failure, the
// next pass finds no sibling for those two, renames the other three, and filesReplaced ends at
// five because the result is shared between passes.
void RepairService::_replace(const RepairPlan& plan, const std::vector<std::string>& broken,
                             RepairResult& result) {
    for (const std::string& path : broken) {
        const std::string target = nativePath(plan.appDir, path);
        // An empty folder in a file's place goes; one with files in it is the user's.
        if (file_ops::isFolder(target)) {
            std::error_code error;
            // The non-recursive remove is what protects the contents: it fails on a folder that
            // holds anything, even just another empty folder.
            std::filesystem::remove(file_ops::toPath(target), error);
            if (error) {
                throw InstallException(path +
                                       " is a folder with files in it: move it away and "
                                       "repair again.");
            }
        }
        if (!file_ops::exists(repairFileOf(target))) continue;  // replaced before a retry
        file_ops::rename(repairFileOf(target), target);
        ++result.filesReplaced;
    }
}

// Returns the bytes received and leaves a checked sibling for each broken file; repair() must have
// made their parent folders. The archive and the unpacked folder are deleted on success and on
// failure alike.
std::int64_t RepairService::_fromWholeArchive(const RepairPlan& plan,
                                              const std::vector<std::string>& broken,
                                              const AppState& state,
                                              const FlowProgressCallback& progress,
                                              const CancelToken* cancel) {
    const std::string downloadsDir = _stateService.downloadsDirOf(state.settings);
    file_ops::makeFolders(downloadsDir);
    const FileManifest& manifest = plan.installed.manifest;
    const std::string archive =
        app_paths::join(downloadsDir, plan.id + ".repair-" + manifest.archiveName);
    const std::string unpacked = sibling_folders::stamped(plan.appDir, sibling_folders::kTemporary);
    std::int64_t received = 0;
    try {
        InstallService downloader(_stateService, _token);
        downloader.setRateLimit(_rateLimit);
        const std::string digest = downloader.downloadToFile(
            plan.installed.archiveUrl, archive,
            [&](const FlowProgress& step) {
                // Keeps the highest count, because a later step may report a lower one: steps of
                // 500, 900 and 0 give 900.
                received = std::max(received, step.received);
                if (progress) progress(step);
            },
            cancel);
        // Compared before unpacking, so a replaced archive is refused as a whole and not file by
        // file.
        if (digest != manifest.archiveSha256) {
            throw InstallException("The archive on the server is no longer the one installed.");
        }
        if (progress) progress(FlowProgress{FlowPhase::Unpacking, 0, std::nullopt});
        ArchiveExtractor::extract(archive, unpacked, cancel);
        for (const std::string& path : broken) {
            const FileManifestEntry& file = *manifest.find(path);
            // Each copy is still checked against its manifest entry. One mismatch throws, and
            // repair() then deletes the siblings made so far, before any file of the app has been
            // replaced.
            if (!manifest_files::copyChecked(nativePath(unpacked, path),
                                             repairFileOf(nativePath(plan.appDir, path)), file,
                                             cancel)) {
                throw InstallException(path + " in the archive does not match the manifest.");
            }
        }
    } catch (...) {
        removeQuietly(unpacked);
        removeQuietly(archive);
        throw;
    }
    removeQuietly(unpacked);
    removeQuietly(archive);
    return received;
}
