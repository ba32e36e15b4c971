#include "services/client_update_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "archive/archive_extractor.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "files/os_file_lock.h"
#include "models/json_read.h"
#include "net/api_defaults.h"
#include "net/http_client.h"
#include "os/app_version.h"
#include "os/launcher_lock.h"
#include "os/process.h"
#include "services/bearer_token.h"
#include "services/flow_turn.h"
#include "services/launcher_log.h"
#include "services/resumable_download.h"

using namespace std::chrono_literals;

namespace {

constexpr int kMaxRedirects = 5;
constexpr auto kUpdateInfoTimeout = 15s;
constexpr auto kReachabilityTimeout = 3s;

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string lowered(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

void reportPhase(const ClientUpdateService::ProgressCallback& progress, FlowPhase phase) {
    if (progress) progress(FlowProgress{phase, 0, std::nullopt});
}

bool isReachableStatus(int status) { return status == 200 || (status >= 300 && status <= 399); }

// A GET of `url`; the token goes with it only to the launcher's own server at `baseUrl`.
HttpRequest getRequest(const std::string& url, const std::string& baseUrl,
                       const std::optional<std::string>& token,
                       const CancelToken* cancel = nullptr) {
    HttpRequest request;
    request.url = url;
    request.maxRedirects = kMaxRedirects;
    request.cancel = cancel;
    addBearerToken(request, baseUrl, token);
    return request;
}

std::string absolutePath(const std::string& path) {
    return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(path)).absoluteFilePath())
        .toStdString();
}

// Hands over to the updater: the script under the platform's command interpreter, with the
// install folder, the staging folder, the executable, the version and the lock file.
void startUpdater(const std::string& script, const std::vector<std::string>& arguments,
                  const std::string& workingDir) {
#ifdef _WIN32
    process::startBatchDetached(script, arguments, workingDir);
#else
    std::vector<std::string> shellArguments{script};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    process::startDetached("/bin/sh", shellArguments, workingDir);
#endif
}

constexpr const char* kUpdateLockName = "update.lock";
constexpr const char* kRunPrefix = "run-";
constexpr const char* kRunUpdaterName = "run_updater";

// The SHA-256 of the open file from its start; leaves it at its start again.
std::string digestOfOpenFile(QFile& file) {
    const auto fail = [&] {
        throw FileSystemError("Cannot read " + file.fileName().toStdString() + ": " +
                              file.errorString().toStdString());
    };
    if (!file.seek(0)) fail();
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) fail();
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
    }
    if (!file.seek(0)) fail();
    return hash.hexDigest();
}

// A new, empty folder for one run ("run-<ms>", "-<n>" added when taken), so that no file of
// an earlier run, or of an updater still at work, is reused.
std::string newRunFolder(const std::string& versionDir) {
    file_ops::makeFolders(versionDir);
    const std::string stamp = kRunPrefix + std::to_string(file_ops::nowMillis());
    for (int n = 0;; ++n) {
        const std::string path =
            app_paths::join(versionDir, n == 0 ? stamp : stamp + "-" + std::to_string(n));
        std::error_code error;
        if (std::filesystem::create_directory(file_ops::toPath(path), error)) return path;
        if (error) throw FileSystemError("Cannot create " + path + ": " + error.message());
    }
}

// Deletes the folders of earlier runs that never started an updater (they failed or were
// canceled), so that retries do not pile up packages. A run that handed over keeps its folder:
// its updater may still be at work. Only called under the update lock.
void removeFailedRuns(const std::string& updatesDir) {
    namespace fs = std::filesystem;
    const auto isRealFolder = [](const fs::directory_entry& item) {
        return file_ops::isRealFolder(item.path());
    };
    try {
        std::error_code missing;
        for (const auto& version : fs::directory_iterator(file_ops::toPath(updatesDir), missing)) {
            if (!isRealFolder(version)) continue;
            for (const auto& run : fs::directory_iterator(version.path())) {
                const std::u8string wide = run.path().filename().u8string();
                const std::string name(wide.begin(), wide.end());
                std::error_code ignored;
                if (name.rfind(kRunPrefix, 0) != 0 || !isRealFolder(run) ||
                    fs::exists(run.path() / kRunUpdaterName, ignored)) {
                    continue;
                }
                // Through file_ops: on Windows the path is an extended-length one, which
                // std::filesystem's removal does not take.
                const std::u8string full = run.path().u8string();
                try {
                    file_ops::removeAll(std::string(full.begin(), full.end()));
                } catch (const std::exception& error) {
                    qWarning("Cannot remove an earlier update run: %s", error.what());
                }
            }
        }
    } catch (const std::exception& error) {
        // Only disk space is at stake: the run goes on, and the next one tries again.
        qWarning("Cannot clear earlier update runs: %s", error.what());
    }
}

}  // namespace

ClientUpdateService::ClientUpdateService(std::string baseUrl, UpdateTrust trust,
                                         DownloadRetryPolicy retryPolicy)
    : _baseUrl(std::move(baseUrl)), _trust(std::move(trust)), _retryPolicy(retryPolicy) {}

std::string ClientUpdateService::installDirectory() {
    return app_paths::dirName(app_paths::executablePath());
}

std::string ClientUpdateService::runningVersion() {
    return getCurrentVersion(installDirectory(), runningProductVersion);
}

std::string ClientUpdateService::executableName() {
    return QFileInfo(QString::fromStdString(app_paths::executablePath())).fileName().toStdString();
}

std::string ClientUpdateService::updaterScriptName() {
#ifdef _WIN32
    return "updater.bat";
#else
    return "updater.sh";
#endif
}

std::optional<ClientUpdateInfo> ClientUpdateService::fetchUpdateInfo(
    const CancelToken* cancel) const {
    return checkForUpdate(cancel).info;
}

ClientUpdateService::Check ClientUpdateService::checkForUpdate(const CancelToken* cancel) const {
    Check check;
    try {
        // No token: the update check is the same for every user.
        HttpRequest request = getRequest(_baseUrl + "/api/v1/client/update?platform=" + kPlatformId,
                                         _baseUrl, std::nullopt, cancel);
        request.totalTimeout = kUpdateInfoTimeout;
        request.maxBodyBytes = http_limits::kUpdateDocument;
        const HttpResponse response = HttpClient::send(request);
        if (response.status != 200) {
            check.failure = "Status: " + std::to_string(response.status);
            check.unauthorized = response.status == 401;
            return check;
        }
        const auto document =
            json_read::parse(decodeBodyText(response.body, response.header("Content-Type")));
        if (!document.is_object()) {
            check.failure = "The answer is not an update description";
            return check;
        }
        check.info = ClientUpdateInfo::fromJson(document);
    } catch (const std::exception& error) {
        check.failure = error.what();
    }
    LauncherLog::write(check.info
                           ? "Self-update check: the server offers " + check.info->latestVersion
                           : "Self-update check failed: " + check.failure);
    return check;
}

bool ClientUpdateService::isUrlReachable(const std::string& url) const {
    try {
        HttpRequest head = getRequest(url, _baseUrl, std::nullopt);
        head.method = "HEAD";
        head.headerTimeout = kReachabilityTimeout;
        return isReachableStatus(HttpClient::send(head).status);
    } catch (const std::exception&) {
        // Some servers mishandle HEAD; a GET decides.
    }
    try {
        HttpRequest get = getRequest(url, _baseUrl, std::nullopt);
        get.headerTimeout = kReachabilityTimeout;
        const int status = HttpClient::stream(
            get, [](int, const HttpHeaders&) { return true; }, [](const char*, std::size_t) {});
        return isReachableStatus(status);
    } catch (const std::exception&) {
        return false;
    }
}

std::string ClientUpdateService::downloadToFile(const std::string& url,
                                                const std::string& destination,
                                                const std::optional<std::string>& token,
                                                const ProgressCallback& progress,
                                                const CancelToken* cancel) const {
    file_ops::makeFolders(app_paths::dirName(destination));
    HttpRequest request = getRequest(url, _baseUrl, token);
    request.rateLimit = _rateLimit;
    ResumableDownload download(std::move(request), _retryPolicy,
                               [](const std::string& message) { throw PlainException(message); });
    // Straight into the package file: a failed run leaves what arrived, a later run replaces it.
    ResumableDownload::Target target;
    target.partial = destination;
    target.destination = destination;
    target.keepPartialOnCancel = true;
    return download.run(target, progress, cancel);
}

std::optional<std::string> ClientUpdateService::fetchSha256Hex(
    const std::string& url, const std::optional<std::string>& token,
    const CancelToken* cancel) const {
    HttpRequest request = getRequest(url, _baseUrl, token, cancel);
    request.maxBodyBytes = http_limits::kDigestFile;
    const HttpResponse response = HttpClient::send(request);
    if (response.status != 200) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArray::fromStdString(response.body));
    if (decoder.hasError()) throw DecodingError("digest file is not valid UTF-8");
    // "<digest>  <file name>" and a bare digest both give the digest: the first word after
    // the white space (Unicode's) is trimmed and each run of it made one blank. No regular
    // expression: its per-thread matching stack hangs the end of a Windows process whose pool
    // thread used it (mingw's libstdc++ runs thread_local destructors at DLL unload).
    return text.simplified().section(QLatin1Char(' '), 0, 0).toStdString();
}

std::optional<std::string> ClientUpdateService::fetchSignature(
    const std::string& url, const std::optional<std::string>& token,
    const CancelToken* cancel) const {
    HttpRequest request = getRequest(url, _baseUrl, token, cancel);
    request.maxBodyBytes = http_limits::kSignatureFile;
    try {
        const HttpResponse response = HttpClient::send(request);
        if (response.status != 200) return std::nullopt;
        return response.body;
    } catch (const HttpBodyTooLarge&) {
        throw PlainException(UpdateTrust::invalidMessage());
    }
}

std::string ClientUpdateService::signatureUrlOf(const std::string& packageUrl) {
    // A signed link (a CDN's "?expires=...&signature=...") keeps its query whole, after the
    // path of the signature file.
    const std::size_t pathEnd = std::min(packageUrl.find('?'), packageUrl.find('#'));
    if (pathEnd == std::string::npos) return packageUrl + ".sig";
    return packageUrl.substr(0, pathEnd) + ".sig" + packageUrl.substr(pathEnd);
}

void ClientUpdateService::endProcess(int exitCode) { process::endNow(exitCode); }

bool ClientUpdateService::isSafeVersionText(const std::string& version) {
    if (version.empty() || version == "." || version == "..") return false;
    for (const char c : version) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

std::string ClientUpdateService::safeVersion(const std::string& version) {
    std::string safe = version;
    for (char& c : safe) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!kept) c = '_';
    }
    return safe;
}

void ClientUpdateService::runUpdate(const std::optional<std::string>& token,
                                    const std::string& downloadsDir, const ClientUpdateInfo& info,
                                    const ExitProcess& exitProcess,
                                    const ProgressCallback& progress,
                                    const CancelToken* cancel) const {
    // The version names the work folder and is handed to the updater's command line, where a
    // text such as "1.0&calc" would run a command: refuse it before anything is fetched.
    if (!isSafeVersionText(info.latestVersion)) {
        throw PlainException("Refusing update version \"" + info.latestVersion +
                             "\": only ASCII letters, digits and . + - _ are allowed");
    }
    // A signed old release must not be pushed back onto a newer launcher.
    _trust.refuseDowngrade(info.latestVersion);

    // One update at a time for the user, from any launcher: two would hand two updaters the
    // same install folder. Held until the run ends, or with the process after the hand-over.
    const std::string baseDir = app_paths::launcherBaseDir();
    file_ops::makeFolders(baseDir);
    OsFileLock updateLock(app_paths::join(baseDir, kUpdateLockName));
    if (!updateLock.tryLock()) throw PlainException(anotherUpdateMessage());
    // The run ends the process: it waits for an install, update or uninstall that runs, and
    // keeps new ones out until the process has ended.
    const FlowTurn turn(cancel, [&] { reportPhase(progress, FlowPhase::Waiting); });

    // Full paths: the updater runs in another folder. Each run has a folder of its own.
    const std::string updatesDir = absolutePath(app_paths::join(downloadsDir, "launcher_update"));
    removeFailedRuns(updatesDir);
    const std::string workDir =
        newRunFolder(app_paths::join(updatesDir, safeVersion(info.latestVersion)));

    std::string packageUrl = info.proxyDownloadUrl;
    std::string digestUrl = info.proxySha256Url;
    const std::string directUrl = info.downloadUrl ? trimmed(*info.downloadUrl) : "";
    if (!directUrl.empty() && isUrlReachable(directUrl)) {
        packageUrl = directUrl;
        digestUrl = trimmed(info.sha256Url.value_or(info.proxySha256Url));
    }
    // The token goes only to the launcher's own server: never to the direct source, and to the
    // proxy URLs only on the base URL's origin (addBearerToken).
    const std::optional<std::string> credentials =
        packageUrl == info.proxyDownloadUrl ? token : std::nullopt;

    LauncherLog::write("Self-update to " + info.latestVersion + ": downloading into " + workDir);
    const std::string packagePath = app_paths::join(workDir, "package.zip");
    downloadToFile(packageUrl, packagePath, credentials, progress, cancel);
    // Held open from here to the unpacking: the digest and the signature are checked over the
    // bytes read through this handle, and the unpacking reads the same ones.
    QFile package(QString::fromStdString(packagePath));
    if (!package.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot read " + packagePath + ": " +
                              package.errorString().toStdString());
    }

    reportPhase(progress, FlowPhase::Checking);
    const std::optional<std::string> digest = fetchSha256Hex(digestUrl, credentials, cancel);
    if (!digest || digest->empty()) throw PlainException("SHA256 file missing or empty");
    const std::string packageDigest = digestOfOpenFile(package);
    if (packageDigest != lowered(trimmed(*digest))) throw PlainException("SHA256 mismatch");
    LauncherLog::write("Self-update: the package's SHA-256 matches");
    // The signature lies beside the package, fetched with the package's credentials; it is
    // checked before anything of the package is unpacked or run.
    if (_trust.requiresSignature()) {
        _trust.checkSignature(fetchSignature(signatureUrlOf(packageUrl), credentials, cancel),
                              info.latestVersion, kPlatformId, packageDigest);
        LauncherLog::write("Self-update: the package's signature is valid");
    }

    reportPhase(progress, FlowPhase::Unpacking);
    const std::string staging = app_paths::join(workDir, "staging");
    ArchiveExtractor::extract(package, staging, cancel);
    package.close();
    const std::string script = updaterScriptName();
    const std::string stagedScript = app_paths::join(staging, script);
    if (!file_ops::isFile(stagedScript)) {
        throw PlainException("Updater " + script + " not found in package");
    }

    LauncherLog::write("Self-update: unpacked");
    // Past this point the updater starts and the launcher ends.
    CancelToken::throwIfCanceled(cancel);
    reportPhase(progress, FlowPhase::Finishing);
    const std::string runUpdater = app_paths::join(workDir, kRunUpdaterName);
    file_ops::makeFolders(runUpdater);
    const std::string runScript = app_paths::join(runUpdater, script);
    // The system's reason on failure ("No space left on device"), not Qt's "Failure to write
    // block".
    file_ops::copyFile(stagedScript, runScript);

    const std::string lock = app_paths::join(runUpdater, ".launcher_lock");
    launcher_lock::holdUntilExit(lock);
    const std::string installDir = installDirectory();
    try {
        startUpdater(runScript,
                     {installDir, staging, app_paths::join(installDir, executableName()),
                      info.latestVersion, lock},
                     runUpdater);
    } catch (...) {
        launcher_lock::release();
        throw;
    }
    LauncherLog::write("Self-update: the updater " + runScript + " started; the launcher ends");
    LauncherLog::flush();
    // The locks stay held: the process's end releases them, and the updater then goes ahead.
    exitProcess(0);
}
