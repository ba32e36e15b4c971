#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cancel_token.h"
#include "models/client_update_model.h"
#include "services/download_retry.h"
#include "services/flow_progress.h"
#include "services/launcher_version.h"
#include "services/update_trust.h"

class DownloadRateLimit;

// The launcher's own update: the update check and the run that hands over to the package's
// updater script. Short-lived and blocking; call it off the UI thread.
class ClientUpdateService {
public:
    // Ends the process with the given exit code.
    using ExitProcess = std::function<void(int exitCode)>;
    // The run's phase and, while the package downloads, the bytes received so far and the
    // whole size when the server announced it: first 0, then about every 256 KiB, and once
    // more at the end. Called on the run's own thread; keep it short.
    using ProgressCallback = FlowProgressCallback;

    // trust: the publisher's key that every package must be signed with (none: the digest
    // alone is checked) and the running version; by default the launcher's own.
    // `retryPolicy` says how a broken package download is tried again; tests shorten its times.
    explicit ClientUpdateService(std::string baseUrl, UpdateTrust trust = UpdateTrust::builtIn(),
                                 DownloadRetryPolicy retryPolicy = {});
    const std::string& baseUrl() const { return _baseUrl; }

    // The folder and the file name of the running executable.
    static std::string installDirectory();
    // The version of the running launcher: its install folder's version file, else its own
    // product version.
    static std::string runningVersion();
    static std::string executableName();
    // The updater script that every update package carries at its top level.
    static std::string updaterScriptName();

    // The newest release for this platform, or nullopt when no usable answer came within
    // 15 seconds, or the token was canceled first. Never throws.
    std::optional<ClientUpdateInfo> fetchUpdateInfo(const CancelToken* cancel = nullptr) const;

    // The update check with the reason when it has no answer, for a screen that tells "up to
    // date" from "could not check". Never throws.
    struct Check {
        std::optional<ClientUpdateInfo> info;
        // Why there is no info: the status ("Status: 503") or the error's text.
        std::string failure;
        // The server answered 401: it wants a logged-in user.
        bool unauthorized = false;
    };
    Check checkForUpdate(const CancelToken* cancel = nullptr) const;

    // Downloads, verifies and unpacks the package into a folder of this run's own in the
    // downloads folder ("launcher_update/<safe version>/run-<ms>"), starts the updater
    // detached, and ends the process with exit code 0 through exitProcess. Throws PlainException
    // for its own failures, or the platform's error.
    // One run at a time for the user: while another runs (in any launcher) it fails at once
    // with anotherUpdateMessage(). It then takes its turn among installs, updates and
    // uninstalls (FlowTurn), reporting Waiting when one runs, and holds it to the end. The
    // package is held open from its check to its unpacking, so that exactly the checked bytes
    // are unpacked. A run removes the folders of earlier runs that never started an updater.
    // Reports Downloading, Checking, Unpacking and, while it hands over to the updater,
    // Finishing. A canceled token stops the run with OperationCanceled while it waits its turn,
    // downloads, fetches the digest or unpacks, and at the latest before the updater is started.
    // With a publisher key it refuses a version not newer than the running one before anything
    // is fetched, and checks the package's signature after its digest, before it is unpacked.
    void runUpdate(const std::optional<std::string>& token, const std::string& downloadsDir,
                   const ClientUpdateInfo& info,
                   const ExitProcess& exitProcess = &ClientUpdateService::endProcess,
                   const ProgressCallback& progress = {},
                   const CancelToken* cancel = nullptr) const;

    // True when a HEAD (or, when that fails, a GET) answers 200 or 3xx. Never throws.
    bool isUrlReachable(const std::string& url) const;
    // The three fetches below send the token only to a URL on the base URL's origin
    // (addBearerToken): never to a host, scheme or port of another.
    // Streams the body straight into destination; throws PlainException "Download failed: "
    // and the status for anything but 200. A dropped or stalled connection and a "try again
    // later" status are tried again as for applications (ResumableDownload), continuing the
    // file when the server allows it; no partial is carried over to a later run. Returns the
    // file's SHA-256 (lower-case hex), computed as the bytes arrive.
    std::string downloadToFile(const std::string& url, const std::string& destination,
                               const std::optional<std::string>& token,
                               const ProgressCallback& progress = {},
                               const CancelToken* cancel = nullptr) const;
    // The first word of the digest file, or nullopt for a status other than 200.
    std::optional<std::string> fetchSha256Hex(const std::string& url,
                                              const std::optional<std::string>& token,
                                              const CancelToken* cancel = nullptr) const;
    // The package's signature file (at signatureUrlOf the package's URL), or nullopt for a
    // status other than 200. Throws PlainException "Update signature invalid" for an answer too
    // large to be one.
    std::optional<std::string> fetchSignature(const std::string& url,
                                              const std::optional<std::string>& token,
                                              const CancelToken* cancel = nullptr) const;

    // Where the signature of the package at packageUrl lies: ".sig" added to the URL's path,
    // before any query or fragment ("https://h/p.zip?x=1" gives "https://h/p.zip.sig?x=1").
    static std::string signatureUrlOf(const std::string& packageUrl);

    // The default ExitProcess: ends at once, from any thread, without running destructors
    // that the UI thread may still depend on.
    [[noreturn]] static void endProcess(int exitCode);
    // Only ASCII letters, digits and ".+-_", and not "." or "..": the version reaches a
    // command line and names a folder.
    static bool isSafeVersionText(const std::string& version);
    // The version with every character outside [A-Za-z0-9_.-] replaced by "_".
    static std::string safeVersion(const std::string& version);

    // What a run says when another run of this user, in this launcher or another, is under way.
    static const char* anotherUpdateMessage() { return "Another update is in progress"; }

    // The launcher's download budget the package download draws from; none: no limit. Must
    // outlive the service's operations.
    void setRateLimit(DownloadRateLimit* rateLimit) { _rateLimit = rateLimit; }

private:
    std::string _baseUrl;
    UpdateTrust _trust;
    DownloadRetryPolicy _retryPolicy;
    DownloadRateLimit* _rateLimit = nullptr;
};
