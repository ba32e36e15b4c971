#include "services/install_service.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "archive/archive_extractor.h"
#include "common/archive_file_manifest.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "files/folder_swap.h"
#include "files/sibling_folders.h"
#include "files/storage_flush.h"
#include "files/win_path.h"
#include "manifest/delta_build.h"
#include "manifest/installed_manifests.h"
#include "manifest/manifest_download.h"
#include "manifest/zip_entry_fetcher.h"
#include "net/api_defaults.h"
#include "net/http_client.h"
#include "services/api_service.h"
#include "services/app_in_use.h"
#include "services/bearer_token.h"
#include "services/downloaded_archives.h"
#include "services/flow_recovery.h"
#include "services/flow_turn.h"
#include "services/install_space_check.h"
#include "services/previous_version.h"
#include "services/resumable_download.h"
#include "services/settings_service.h"

namespace {

constexpr const char* kTemporaryDownloadName = "download.tmp";

// Every download into a folder goes through the same "download.tmp" or an app's partial file,
// which an uninstall also deletes: one at a time for the whole process.
std::mutex& downloadsMutex() {
    static std::mutex mutex;
    return mutex;
}

struct SessionIds {
    std::mutex mutex;
    std::vector<std::string> ids;
};

SessionIds& sessionIds() {
    static SessionIds instance;
    return instance;
}

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

bool isMissing(const std::optional<std::string>& digest) {
    return !digest || trimmed(*digest).isEmpty();
}

// Deletes, directly inside the downloads folder, exactly the app's own files: the archives
// recorded for it, its partial download with the partial's record, and a leftover
// "download.tmp". Another app's files stay, even when their names hold this id ("app" and
// "app-pro"). A file that cannot be deleted stays recorded, for the next uninstall.
void deleteCachedDownloads(const std::string& downloadsDir, const std::string& id) {
    std::lock_guard lock(downloadsMutex());
    if (!file_ops::isFolder(downloadsDir)) return;
    DownloadedArchives archives(downloadsDir);
    const std::vector<std::string> recorded = archives.of(id);
    std::vector<std::string> names = recorded;
    names.push_back(InstallService::partialDownloadName(id));
    names.push_back(InstallService::partialRecordName(id));
    names.push_back(kTemporaryDownloadName);
    std::vector<std::string> gone;
    for (const std::string& name : names) {
        // Names from the index were plain names when the install recorded them; the index is
        // a file all the same, so a name that would reach elsewhere is passed over.
        if (!win_path::isContainedName(name)) continue;
        const std::filesystem::path path = file_ops::toPath(app_paths::join(downloadsDir, name));
        std::error_code ignored;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) continue;
        std::filesystem::remove(path, ignored);
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
            gone.push_back(name);
        }
    }
    try {
        archives.forget(gone);
    } catch (const std::exception&) {
        // Failed deletions in the downloads folder are not reported; nor is the index.
    }
}

// Runs a step that a pause may stop, telling a pause from a cancel by which token was set.
template <typename Step>
auto pausable(const CancelToken* cancel, const CancelToken* pause, Step step) {
    try {
        return step();
    } catch (const DownloadPaused&) {
        throw;
    } catch (const OperationCanceled&) {
        if (CancelToken::isCanceled(pause) && !CancelToken::isCanceled(cancel)) {
            throw DownloadPaused();
        }
        throw;
    }
}

// The app's name as the user knows it, for messages.
std::string shownName(const CatalogApp& app) { return app.name.empty() ? app.id : app.name; }

// " (a reserved device name on Windows)" for a name that is contained but not portable.
std::string nameProblemText(const std::string& name) {
    if (!win_path::isContainedName(name)) return "";
    const std::string problem = win_path::portableNameProblem(name);
    return problem.empty() ? "" : " (" + problem + ")";
}

}  // namespace

InstallService::InstallService(StateService& stateService, std::optional<std::string> token,
                               DownloadRetryPolicy retryPolicy)
    : _stateService(stateService), _token(std::move(token)), _retryPolicy(retryPolicy) {}

std::string InstallService::downloadToFile(const std::string& url,
                                           const std::string& destinationPath,
                                           const ProgressCallback& progress,
                                           const CancelToken* cancel) {
    const AppState state = _stateService.load();
    std::lock_guard lock(downloadsMutex());
    ResumableDownload::Target target;
    target.partial = app_paths::join(app_paths::dirName(destinationPath), kTemporaryDownloadName);
    target.destination = destinationPath;
    return _download(url, apiBaseUrlFromState(&state)).run(target, progress, cancel);
}

std::string InstallService::partialDownloadName(const std::string& id) { return id + ".part"; }

std::string InstallService::partialRecordName(const std::string& id) {
    return partialDownloadName(id) + ".json";
}

ResumableDownload InstallService::_download(const std::string& url,
                                            const std::string& apiBaseUrl) const {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.maxRedirects = 5;
    addBearerToken(request, apiBaseUrl, _token);
    request.rateLimit = _rateLimit;
    return ResumableDownload(std::move(request), _retryPolicy,
                             [](const std::string& message) { throw InstallException(message); });
}

std::string InstallService::sha256OfFile(const std::string& path) { return Sha256::ofFile(path); }

void InstallService::verifySha256(const std::string& path,
                                  const std::optional<std::string>& expected) {
    if (isMissing(expected)) {
        throw InstallException("SHA256 is missing for this asset; cannot verify.");
    }
    _checkDigest(sha256OfFile(path), expected);
}

void InstallService::_checkDigest(const std::string& actual,
                                  const std::optional<std::string>& expected) {
    if (isMissing(expected)) {
        throw InstallException("SHA256 is missing for this asset; cannot verify.");
    }
    if (QString::fromStdString(actual).toLower() != trimmed(*expected).toLower()) {
        throw InstallException("SHA256 mismatch: expected " + *expected + ", got " + actual);
    }
}

void InstallService::extractArchive(const std::string& archivePath, const std::string& targetDir,
                                    const CancelToken* cancel) {
    ArchiveExtractor::extract(archivePath, targetDir, cancel);
}

std::vector<std::string> InstallService::_checkCatalogApp(const CatalogApp& app) {
    if (isMissing(app.asset.sha256)) {
        throw InstallException("SHA256 is missing for " + app.name + "; cannot verify download.");
    }
    // Both become file names: a path in either could reach outside the launcher's folders, and
    // a name Windows cannot hold would mean another file there.
    if (!win_path::isPlainName(app.id)) {
        throw InstallException("Invalid application id \"" + app.id + "\"" +
                               nameProblemText(app.id) + "; cannot install.");
    }
    // The downloads folder's own index is no name for an archive either.
    if (!win_path::isPlainName(app.asset.name) ||
        trimmed(app.asset.name).toLower() == QLatin1String(DownloadedArchives::kIndexName)) {
        throw InstallException("Invalid archive name \"" + app.asset.name + "\"" +
                               nameProblemText(app.asset.name) + "; cannot install.");
    }
    // A malformed argument list fails the flow before anything is downloaded.
    return app.install.argsList();
}

void InstallService::_checkIdCase(const CatalogApp& app, const AppState& state) {
    // Windows keeps one folder for "Foo" and "foo": the second app would replace the first.
    const QString folded = QString::fromStdString(app.id).toCaseFolded();
    for (const auto& [id, entry] : state.installedApps.items()) {
        if (entry.installed && id != app.id &&
            QString::fromStdString(id).toCaseFolded() == folded) {
            throw InstallException("Cannot install " + app.name + ": its id \"" + app.id +
                                   "\" differs only in letter case from the installed app \"" + id +
                                   "\".");
        }
    }
}

std::string InstallService::_fetchVerifiedArchive(const CatalogApp& app, const AppState& state,
                                                  const ProgressCallback& progress,
                                                  const CancelToken* cancel,
                                                  const CancelToken* pause) {
    const std::string downloadsDir = _stateService.downloadsDirOf(state.settings);
    const std::string installRootDir = _stateService.installRootDirOf(state.settings);
    file_ops::makeFolders(downloadsDir);
    file_ops::makeFolders(installRootDir);
    const std::string archivePath = app_paths::join(downloadsDir, app.asset.name);
    const InstallSpaceCheck space(downloadsDir, installRootDir, app.asset.name);
    std::string digest;
    {
        std::lock_guard lock(downloadsMutex());
        // The app's own partial file, continued by its next install or update; the digest in
        // its record tells a partial of the current archive from one of an older release.
        ResumableDownload::Target target;
        target.partial = app_paths::join(downloadsDir, partialDownloadName(app.id));
        target.record = app_paths::join(downloadsDir, partialRecordName(app.id));
        target.destination = archivePath;
        target.sha256 = trimmed(*app.asset.sha256).toLower().toStdString();
        target.keepPartialOnCancel = true;
        if (app.asset.sizeBytes && *app.asset.sizeBytes > 0) {
            target.expectedSize = app.asset.sizeBytes;
        }
        ResumableDownload download = _download(app.asset.downloadUrl, apiBaseUrlFromState(&state));
        download.setSizeCheck([&](std::int64_t remaining, std::int64_t total) {
            space.beforeDownload(remaining, total);
        });
        const CancelToken downloadStop(cancel, pause);
        digest =
            pausable(cancel, pause, [&] { return download.run(target, progress, &downloadStop); });
        // Recorded once the archive is in place (until then only the app's partial file is
        // there, which an uninstall finds by its name). An index that cannot be written costs
        // only a cached archive that an uninstall leaves behind: the install goes on.
        try {
            DownloadedArchives(downloadsDir).record(app.asset.name, app.id);
        } catch (const std::exception& error) {
            qWarning("Cannot record the archive %s: %s", app.asset.name.c_str(), error.what());
        }
    }
    CancelToken::throwIfCanceled(cancel);
    if (progress) progress(FlowProgress{FlowPhase::Checking, 0, std::nullopt});
    if (!file_ops::isFile(archivePath)) {
        throw InstallException("Download file not found after download.");
    }
    // The digest of the bytes as they were written, so the archive is not read twice.
    _checkDigest(digest, app.asset.sha256);
    space.beforeUnpack(archivePath);
    CancelToken::throwIfCanceled(cancel);
    return archivePath;
}

InstalledAppEntry InstallService::_withCatalogValues(InstalledAppEntry entry, const CatalogApp& app,
                                                     const std::string& installDir,
                                                     std::vector<std::string> args) {
    entry.installed = true;
    entry.version = app.latest.version;
    entry.installDir = installDir;
    entry.launch = app.launch;
    entry.executable = app.install.executable;
    entry.workingDir = app.install.workingDir;
    entry.args = std::move(args);
    entry.updatedThisSession = true;
    return entry;
}

namespace {

// Enters the flow queue, reporting the wait when the turn is not free at once (a flow of this
// or of another launcher process), then repairs what a killed flow may have left.
std::unique_ptr<FlowTurn> takeTurn(StateService& stateService,
                                   const InstallService::ProgressCallback& progress,
                                   const CancelToken* cancel) {
    auto turn = std::make_unique<FlowTurn>(cancel, [&] {
        if (progress) progress(FlowProgress{FlowPhase::Waiting, 0, std::nullopt});
    });
    CancelToken::throwIfCanceled(cancel);
    FlowRecovery::recoverDuringTurn(stateService);
    return turn;
}

// The sibling folder that an install or update unpacks into before it is moved in.
std::string stagingFolderFor(const std::string& appDir) {
    return sibling_folders::stamped(appDir, sibling_folders::kStaging);
}

void removeQuietly(const std::string& path) noexcept {
    try {
        file_ops::removeAll(path);
    } catch (const std::exception&) {
        // The first failure is the one to report; recovery deletes the folder later.
    }
}

// Moves the unpacked `staging` folder in as `appDir` (the folder there, and `oldDir` when it
// is elsewhere, moved aside first), flushes it to the device, saves the state, and only then
// deletes the old folders. If a move, the flush or the save fails, the moves are undone and
// `staging` stays. The swap record lets the next start finish or undo a swap that a crash cut
// short, to match the saved state.
// `keepReplaced`, when given, takes the old folder (moved aside from `oldDir`) once the state is
// saved, instead of its deletion.
void swapInAndSave(const std::string& staging, const std::string& appDir,
                   const std::optional<std::string>& oldDir, const std::string& newVersion,
                   const std::function<void()>& save,
                   const std::function<void(const std::string& replaced)>& keepReplaced = {}) {
    const FlowRecovery::SwapRecord record(appDir, newVersion);
    FolderSwap swap;
    if (oldDir && !oldDir->empty() && file_ops::isFolder(*oldDir)) swap.moveAside(*oldDir);
    swap.moveAside(appDir);
    swap.moveIn(staging, appDir);
    // The unpacked files and the moves that put them in place reach the storage device before
    // the state names the new version and before the old folder goes: a power cut at any point
    // leaves one whole version that recovery can match to the state.
    storage_flush::flushTree(appDir);
    save();
    const std::string replaced = keepReplaced && oldDir ? swap.takeAside(*oldDir) : std::string();
    swap.commit();
    if (!replaced.empty()) {
        try {
            keepReplaced(replaced);
        } catch (const std::exception& error) {
            // The update is done; the old folder is an "_old_" leftover that recovery deletes.
            qWarning("The previous version is not kept: %s", error.what());
        }
    }
}

// The user's choice in settings.json; kept when the settings cannot be read (the default).
bool keepPreviousVersionSetting(StateService& stateService) {
    try {
        return SettingsService(stateService.getLauncherBaseDir()).load().keepPreviousVersion;
    } catch (const std::exception& error) {
        qWarning("Cannot read the settings: %s", error.what());
        return LauncherSettings{}.keepPreviousVersion;
    }
}

// Deletes a kept version that no longer fits (the setting is off, or the app moved on); the
// flow itself is done, so a failure is only logged.
void dropPreviousVersion(const std::string& appDir) noexcept {
    try {
        previous_version::remove(appDir);
    } catch (const std::exception& error) {
        qWarning("Cannot delete the previous version: %s", error.what());
    }
}

void reportPhase(const InstallService::ProgressCallback& progress, FlowPhase phase) {
    if (progress) progress(FlowProgress{phase, 0, std::nullopt});
}

// Unpacks the verified archive; without a trusted manifest from the server, the file list is
// made from the archive itself while it unpacks (the archive's digest is the catalog's, so the
// list is as trusted as the archive).
void unpackWithManifest(const std::string& archivePath, const std::string& archiveName,
                        const std::string& staging, std::optional<FileManifest>& manifest,
                        const CancelToken* cancel) {
    std::future<std::optional<FileManifest>> listed;
    if (!manifest) {
        listed = std::async(std::launch::async, [&]() -> std::optional<FileManifest> {
            try {
                return ArchiveFileManifest::build(archivePath, archiveName);
            } catch (const std::exception& error) {
                qWarning("No file list for %s: %s", archiveName.c_str(), error.what());
                return std::nullopt;
            }
        });
    }
    try {
        InstallService::extractArchive(archivePath, staging, cancel);
    } catch (...) {
        if (listed.valid()) listed.wait();
        throw;
    }
    if (listed.valid()) manifest = listed.get();
}

}  // namespace

std::optional<FileManifest> InstallService::_trustedManifest(const CatalogApp& app,
                                                             const AppState& state,
                                                             const CancelToken* cancel) const {
    ManifestDownload::Result fetched =
        ManifestDownload::fetch(app, fileRequest(app.asset.downloadUrl, apiBaseUrlFromState(&state),
                                                 _token, _rateLimit, cancel));
    if (!fetched.manifest && app.asset.manifestSha256) {
        qWarning("Not using the file manifest of %s: %s", app.id.c_str(), fetched.refusal.c_str());
    }
    return std::move(fetched.manifest);
}

bool InstallService::_buildDelta(const CatalogApp& app, const InstalledAppEntry& old,
                                 const AppState& state, const FileManifest& next,
                                 const std::string& staging, bool hardLinks,
                                 const ProgressCallback& progress, const CancelToken* cancel) {
    const auto installed =
        InstalledManifests(_stateService.getLauncherBaseDir()).loadVersion(app.id, old.version);
    if (!installed || !file_ops::isFolder(old.installDir)) {
        return false;
    }
    std::string reason;
    const auto plan = DeltaBuild::plan(installed->manifest, next, reason);
    if (!plan) {
        qWarning("Updating %s with the whole archive: %s", app.id.c_str(), reason.c_str());
        return false;
    }
    const std::string installRoot = _stateService.installRootDirOf(state.settings);
    file_ops::makeFolders(installRoot);
    std::uint64_t written = 0;
    for (const auto* file : plan->fetched) written += static_cast<std::uint64_t>(file->size);
    if (!hardLinks) {
        for (const auto& kept : plan->kept) written += static_cast<std::uint64_t>(kept.entry->size);
    }
    // Refused like a full update when it cannot fit: no fall back to a download that needs more.
    InstallSpaceCheck(_stateService.downloadsDirOf(state.settings), installRoot, app.asset.name)
        .beforeDelta(written);
    try {
        ZipEntryFetcher fetcher(fileRequest(app.asset.downloadUrl, apiBaseUrlFromState(&state),
                                            _token, _rateLimit, cancel));
        DeltaBuild::build(
            *plan, next, old.installDir, staging, hardLinks, fetcher,
            [&](bool fetching, std::int64_t done, std::int64_t total) {
                if (!progress) return;
                FlowProgress step{fetching ? FlowPhase::Downloading : FlowPhase::Copying, done,
                                  total};
                step.changesOnly = fetching;
                progress(step);
            },
            cancel);
        CancelToken::throwIfCanceled(cancel);
        return true;
    } catch (const OperationCanceled&) {
        removeQuietly(staging);
        throw;
    } catch (const std::exception& error) {
        qWarning("Updating %s with the whole archive: %s", app.id.c_str(), error.what());
        removeQuietly(staging);
        CancelToken::throwIfCanceled(cancel);
        return false;
    }
}

void InstallService::_keepManifest(const CatalogApp& app, const FileManifest& manifest) const {
    try {
        InstalledManifests(_stateService.getLauncherBaseDir())
            .save(app.id, {app.latest.version, app.asset.downloadUrl, manifest});
    } catch (const std::exception& error) {
        // The app is installed all the same; it cannot be verified until its next update.
        qWarning("Cannot keep the file list of %s: %s", app.id.c_str(), error.what());
    }
}

void InstallService::installApp(const CatalogApp& app, const ProgressCallback& progress,
                                const CancelToken* cancel, const CancelToken* pause) {
    std::vector<std::string> args = _checkCatalogApp(app);
    const CancelToken waitStop(cancel, pause);
    const auto turn =
        pausable(cancel, pause, [&] { return takeTurn(_stateService, progress, &waitStop); });
    const AppState state = _stateService.load();
    _checkIdCase(app, state);
    std::optional<FileManifest> manifest = _trustedManifest(app, state, cancel);
    const std::string archivePath = _fetchVerifiedArchive(app, state, progress, cancel, pause);
    const std::string appDir =
        app_paths::join(_stateService.installRootDirOf(state.settings), app.id);
    const std::string staging = stagingFolderFor(appDir);
    reportPhase(progress, FlowPhase::Unpacking);
    unpackWithManifest(archivePath, app.asset.name, staging, manifest, cancel);
    if (CancelToken::isCanceled(cancel)) {
        removeQuietly(staging);
        throw OperationCanceled();
    }
    reportPhase(progress, FlowPhase::Finishing);

    InstalledAppEntry entry = _withCatalogValues(InstalledAppEntry{}, app, appDir, std::move(args));
    entry.platform = kPlatformId;
    entry.installedAt = nowIso();
    try {
        // Installing again over a running copy finds its folder in use.
        app_in_use::guard(shownName(app), [&] {
            swapInAndSave(staging, appDir, std::nullopt, app.latest.version, [&] {
                _saveEntry(
                    app.id, [&](const InstalledAppEntry*) { return entry; }, true);
            });
        });
    } catch (...) {
        // An install that did not happen leaves nothing of its own behind.
        removeQuietly(staging);
        throw;
    }
    if (manifest) {
        _keepManifest(app, *manifest);
    } else {
        InstalledManifests(_stateService.getLauncherBaseDir()).remove(app.id);
    }
}

void InstallService::updateApp(const CatalogApp& app, const ProgressCallback& progress,
                               const CancelToken* cancel, const CancelToken* pause) {
    std::vector<std::string> args = _checkCatalogApp(app);
    const CancelToken waitStop(cancel, pause);
    const auto turn =
        pausable(cancel, pause, [&] { return takeTurn(_stateService, progress, &waitStop); });
    const AppState state = _stateService.load();
    const InstalledAppEntry* found = state.installedApps.find(app.id);
    if (!found || !found->installed) {
        throw InstallException("App " + app.id + " is not installed; cannot update.");
    }
    const InstalledAppEntry old = *found;
    const std::string appDir =
        app_paths::join(_stateService.installRootDirOf(state.settings), app.id);
    const std::string staging = stagingFolderFor(appDir);
    const bool keepPrevious = keepPreviousVersionSetting(_stateService);
    std::optional<FileManifest> manifest = _trustedManifest(app, state, cancel);
    // Unchanged files are shared with the old folder only when that folder goes after the
    // swap: a kept previous version must never change when the app writes to its files.
    const bool delta =
        manifest && pausable(cancel, pause, [&] {
            const CancelToken stop(cancel, pause);
            return _buildDelta(app, old, state, *manifest, staging, !keepPrevious, progress, &stop);
        });
    if (!delta) {
        const std::string archivePath = _fetchVerifiedArchive(app, state, progress, cancel, pause);
        reportPhase(progress, FlowPhase::Unpacking);
        unpackWithManifest(archivePath, app.asset.name, staging, manifest, cancel);
    }
    if (CancelToken::isCanceled(cancel)) {
        file_ops::removeAll(staging);
        throw OperationCanceled();
    }
    reportPhase(progress, FlowPhase::Finishing);
    // The entry as it is just before the save: what a roll back restores.
    InstalledAppEntry replaced = old;
    // The version kept before goes first: a kill between the save and the keeping of the
    // replaced folder then leaves nothing kept, never an older version than the one replaced.
    dropPreviousVersion(appDir);
    if (!old.installDir.empty() && old.installDir != appDir) dropPreviousVersion(old.installDir);
    std::function<void(const std::string&)> keepReplaced;
    if (keepPrevious) {
        keepReplaced = [&](const std::string& folder) {
            previous_version::keep(folder, appDir, replaced);
        };
    }
    app_in_use::guard(shownName(app), [&] {
        swapInAndSave(
            staging, appDir, old.installDir, app.latest.version,
            [&] {
                _saveEntry(
                    app.id,
                    [&](const InstalledAppEntry* current) {
                        if (current) replaced = *current;
                        return _withCatalogValues(current ? *current : old, app, appDir, args);
                    },
                    true);
            },
            keepReplaced);
    });
    if (manifest) {
        _keepManifest(app, *manifest);
    } else {
        InstalledManifests(_stateService.getLauncherBaseDir()).remove(app.id);
    }
}

void InstallService::uninstallApp(const std::string& id, const ProgressCallback& progress,
                                  const CancelToken* cancel, const std::string& displayName) {
    // An id that older versions accepted ("aux" on Linux) can still be uninstalled.
    if (!win_path::isContainedName(id)) {
        throw InstallException("Invalid application id \"" + id + "\"; cannot uninstall.");
    }
    const auto turn = takeTurn(_stateService, progress, cancel);
    reportPhase(progress, FlowPhase::Finishing);
    const AppState state = _stateService.load();
    const InstalledAppEntry* found = state.installedApps.find(id);
    if (!found) return;
    const InstalledAppEntry old = *found;

    // The folder is moved aside, the state saved, and only then is the folder deleted: a crash
    // in between leaves a whole folder that recovery brings back or deletes to match the state,
    // and a failed save brings it back at once.
    FolderSwap swap;
    if (!old.installDir.empty() && file_ops::isFolder(old.installDir)) {
        app_in_use::guard(displayName.empty() ? id : displayName,
                          [&] { swap.moveAside(old.installDir); });
    }
    deleteCachedDownloads(_stateService.downloadsDirOf(state.settings), id);

    _saveEntry(
        id,
        [&](const InstalledAppEntry* current) {
            InstalledAppEntry entry = current ? *current : old;
            entry.installed = false;
            entry.updatedThisSession = false;
            return entry;
        },
        false);
    swap.commit();
    InstalledManifests(_stateService.getLauncherBaseDir()).remove(id);
    if (!old.installDir.empty()) dropPreviousVersion(old.installDir);
}

void InstallService::_saveEntry(
    const std::string& id,
    const std::function<InstalledAppEntry(const InstalledAppEntry* current)>& change,
    bool recordInSession) {
    _stateService.update([&](const AppState& current) {
        const InstalledApps apps =
            current.installedApps.with(id, change(current.installedApps.find(id)));
        if (!recordInSession) return current.copyWith(std::nullopt, std::nullopt, apps);
        StateSession session = current.session;
        session.updatedAppIds.push_back(id);
        return current.copyWith(std::nullopt, std::nullopt, apps, session);
    });
    if (recordInSession) _recordSessionId(id);
}

void InstallService::_recordSessionId(const std::string& id) {
    SessionIds& session = sessionIds();
    std::lock_guard lock(session.mutex);
    session.ids.push_back(id);
}

std::vector<std::string> InstallService::sessionUpdatedIds() {
    SessionIds& session = sessionIds();
    std::lock_guard lock(session.mutex);
    return session.ids;
}
