#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "models/catalog.h"
#include "models/state_model.h"
#include "services/download_retry.h"
#include "services/flow_progress.h"
#include "services/state_service.h"

class DownloadRateLimit;
class ResumableDownload;
struct FileManifest;
struct HttpRequest;

// Downloads, verifies and unpacks applications, and installs, updates and uninstalls them.
// A screen makes one for one operation from its StateService and the current user's token.
// Blocking: call it off the UI thread. The three flows run one at a time for all launcher
// processes of the user (FlowTurn), each first repairs what a killed flow left (FlowRecovery),
// and each saves only its own change, applied to the state as it is just before the save, so
// that no other writer's change is lost.
class InstallService {
public:
    // The flow's phase and, while downloading, the bytes received so far and the whole size
    // when the server announced it: first 0, then about every 256 KiB, and once more at the
    // end. Called on the flow's own thread; keep it short (post the figures to the UI thread).
    using ProgressCallback = FlowProgressCallback;

    // `retryPolicy` says how a broken download is tried again; tests shorten its times.
    InstallService(StateService& stateService, std::optional<std::string> token,
                   DownloadRetryPolicy retryPolicy = {});

    // The launcher's download budget its downloads draw from; none: no limit. Must outlive
    // the service's operations.
    void setRateLimit(DownloadRateLimit* rateLimit) { _rateLimit = rateLimit; }

    // GETs the URL (redirects followed, at most 5; the token as a bearer token when not empty
    // and the URL is on the state's API base URL's origin, addBearerToken)
    // through "download.tmp" beside the destination, then moves it to the destination. The
    // destination's folder must exist. A dropped or stalled connection and the statuses of
    // isRetryableStatus are tried again (ResumableDownload), continuing the bytes when the
    // server allows it. Throws InstallException "Download failed: <status>" for any other
    // status but 200, and for a retryable one after the last attempt, before touching any file,
    // and ResumableDownload's other "Download failed: ..." (a run that started over too often);
    // HttpError and FileSystemError pass up. Returns the SHA-256 of the body, hashed as it
    // streamed to disk. A canceled download leaves no "download.tmp" behind; a failed one keeps
    // it, partly written.
    std::string downloadToFile(const std::string& url, const std::string& destinationPath,
                               const ProgressCallback& progress = {},
                               const CancelToken* cancel = nullptr);

    // An application's download in progress sits in the downloads folder as "<id>.part", with
    // its record "<id>.part.json" (PartialDownloadRecord); the next install or update of the
    // same id continues it. Both go once the download completes, when the app is uninstalled,
    // or when the catalog's digest for the app is no longer the one they were for.
    static std::string partialDownloadName(const std::string& id);
    static std::string partialRecordName(const std::string& id);

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in chunks.
    static std::string sha256OfFile(const std::string& path);
    // Throws InstallException unless the file's digest equals the expected one (white space
    // around it and letter case ignored).
    static void verifySha256(const std::string& path, const std::optional<std::string>& expected);
    // Unpacks the archive into targetDir, replacing it whole; see ArchiveExtractor.
    static void extractArchive(const std::string& archivePath, const std::string& targetDir,
                               const CancelToken* cancel = nullptr);

    // A canceled token stops a flow with OperationCanceled at its next safe point: while it
    // waits its turn, downloads, checks or unpacks. A canceled install leaves no app folder
    // and no state entry; a canceled update leaves the installed version as it was. Once the
    // new folder is being moved in (FlowPhase::Finishing) the flow runs to its end.
    // A canceled `pause` stops only the wait for the turn and the download, with
    // DownloadPaused, keeping the partial download and its record for the next install or
    // update of the app; once the download is complete it is no longer looked at, and the
    // checking, unpacking and swap finish. A pause never touches the installed version.
    void installApp(const CatalogApp& app, const ProgressCallback& progress = {},
                    const CancelToken* cancel = nullptr, const CancelToken* pause = nullptr);
    // When the catalog names a trusted file manifest for the new archive and the launcher keeps
    // the installed version's, an update fetches only the changed files (FlowProgress with
    // `changesOnly`) and takes the others from the installed folder, checking every file before
    // the swap; when the changes are more than half of the archive, cannot be fetched alone, or
    // anything fails before the swap, it downloads the whole archive as before.
    void updateApp(const CatalogApp& app, const ProgressCallback& progress = {},
                   const CancelToken* cancel = nullptr, const CancelToken* pause = nullptr);
    // An app whose folder stays in use (it runs, or a file of it is open: Windows refuses the
    // move for as long, after retrying for 10 seconds) is left as it was, and the install,
    // update or uninstall fails with InstallException "Close <name> and try again", <name>
    // being the catalog's name, or for an uninstall `displayName` (the id when empty).
    void uninstallApp(const std::string& id, const ProgressCallback& progress = {},
                      const CancelToken* cancel = nullptr, const std::string& displayName = {});

    // The ids installed or updated in this run of the launcher, in order, repeats included.
    static std::vector<std::string> sessionUpdatedIds();

private:
    // The checks made before anything is touched; returns the copied launch arguments.
    static std::vector<std::string> _checkCatalogApp(const CatalogApp& app);
    // Refuses an id that differs only in letter case from an installed app's id.
    static void _checkIdCase(const CatalogApp& app, const AppState& state);
    // Folders, download, existence and digest check; returns the archive's path.
    std::string _fetchVerifiedArchive(const CatalogApp& app, const AppState& state,
                                      const ProgressCallback& progress, const CancelToken* cancel,
                                      const CancelToken* pause);
    static void _checkDigest(const std::string& actual, const std::optional<std::string>& expected);
    // The download of `url`, with the token only when the URL is the API server's own.
    ResumableDownload _download(const std::string& url, const std::string& apiBaseUrl) const;
    static InstalledAppEntry _withCatalogValues(InstalledAppEntry entry, const CatalogApp& app,
                                                const std::string& installDir,
                                                std::vector<std::string> args);
    // Saves the entry under the id and, for install and update, records the id in the session.
    void _saveEntry(
        const std::string& id,
        const std::function<InstalledAppEntry(const InstalledAppEntry* current)>& change,
        bool recordInSession);
    static void _recordSessionId(const std::string& id);
    // The manifest the catalog names for the app's archive, when it is there and trusted.
    std::optional<FileManifest> _trustedManifest(const CatalogApp& app, const AppState& state,
                                                 const CancelToken* cancel) const;
    // Builds the new version in `staging` from the installed files and the changed entries;
    // false (nothing left in `staging`) when it cannot, and the full archive is downloaded.
    bool _buildDelta(const CatalogApp& app, const InstalledAppEntry& old, const AppState& state,
                     const FileManifest& next, const std::string& staging, bool hardLinks,
                     const ProgressCallback& progress, const CancelToken* cancel);
    // Keeps the manifest the app now stands on, for verify, repair and the next update.
    void _keepManifest(const CatalogApp& app, const FileManifest& manifest) const;

    StateService& _stateService;
    std::optional<std::string> _token;
    DownloadRetryPolicy _retryPolicy;
    DownloadRateLimit* _rateLimit = nullptr;
};
