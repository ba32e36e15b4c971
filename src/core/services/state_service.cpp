#include "services/state_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <memory>
#include <mutex>

#include "errors.h"
#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "files/os_file_lock.h"
#include "models/json_read.h"
#include "net/api_defaults.h"

namespace {

constexpr const char* kStateFileName = "state.json";
constexpr const char* kStateLockName = "state.lock";

// One turn at the state file for the whole machine: a lock for the threads of this process
// around every load, save and load-change-save (so that a save is never interleaved with
// another's load-change-save and the default state is created only once), and under it the
// lock file in the base folder, which keeps other launcher processes out for as long. Nested
// turns of one thread share the outermost one's file lock.
class StateTurn {
public:
    explicit StateTurn(const std::string& baseDir) {
        Shared& shared = instance();
        shared.mutex.lock();
        if (shared.depth == 0) {
            try {
                // The base folder may have been deleted since the path was worked out.
                file_ops::makeFolders(baseDir);
                shared.fileLock =
                    std::make_unique<OsFileLock>(app_paths::join(baseDir, kStateLockName));
                shared.fileLock->lock();
            } catch (...) {
                shared.fileLock.reset();
                shared.mutex.unlock();
                throw;
            }
        }
        ++shared.depth;
    }
    ~StateTurn() {
        Shared& shared = instance();
        if (--shared.depth == 0) shared.fileLock.reset();
        shared.mutex.unlock();
    }
    StateTurn(const StateTurn&) = delete;
    StateTurn& operator=(const StateTurn&) = delete;

private:
    struct Shared {
        std::recursive_mutex mutex;
        int depth = 0;
        std::unique_ptr<OsFileLock> fileLock;
    };
    static Shared& instance() {
        static Shared shared;
        return shared;
    }
};

QString q(const std::string& text) { return QString::fromStdString(text); }

// Said once per process: every request then goes without the token.
void warnTokenUnknown(const std::exception& error) {
    static std::atomic_bool said{false};
    if (said.exchange(true)) return;
    qWarning(
        "Cannot read the login token from the credential store (%s); requests go as a "
        "guest until the launcher can read it. The stored token is kept.",
        error.what());
}

}  // namespace

std::string nowIso() { return isoTimestamp(std::chrono::system_clock::now()); }

std::string isoTimestamp(std::chrono::system_clock::time_point moment) {
    const auto sinceEpoch =
        std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch());
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(sinceEpoch.count(), Qt::UTC);
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .toStdString();
}

StateService::StateService(std::shared_ptr<CredentialStore> credentials)
    : _credentials(std::move(credentials)) {}

std::string StateService::getLauncherBaseDir() const { return app_paths::launcherBaseDir(); }

std::string StateService::getDefaultInstallRootDir() const {
    return app_paths::join(getLauncherBaseDir(), "apps");
}

std::string StateService::getDefaultDownloadsDir() const {
    return app_paths::join(getLauncherBaseDir(), "downloads");
}

std::string StateService::installRootDirOf(const StateSettings& settings) const {
    return settings.installRootDir.empty() ? getDefaultInstallRootDir() : settings.installRootDir;
}

std::string StateService::downloadsDirOf(const StateSettings& settings) const {
    return settings.downloadsDir.empty() ? getDefaultDownloadsDir() : settings.downloadsDir;
}

std::string StateService::getStateDirectory() { return app_paths::dirName(_getStatePath()); }

std::string StateService::_getStatePath() {
    if (!_statePath) {
        const std::string base = getLauncherBaseDir();
        file_ops::makeFolders(base);
        _statePath = app_paths::join(base, kStateFileName);
    }
    return *_statePath;
}

AppState StateService::_defaultState() const {
    AppState state;
    state.settings.installRootDir = getDefaultInstallRootDir();
    state.settings.downloadsDir = getDefaultDownloadsDir();
    state.settings.preferredPlatform = kPlatformId;
    state.settings.apiBaseUrl = kDefaultApiBaseUrl;
    state.session.startedAt = nowIso();
    return state;
}

AppState StateService::load() {
    const StateTurn turn(getStateDirectory());
    return _loadLocked();
}

void StateService::save(const AppState& state) {
    const StateTurn turn(getStateDirectory());
    _saveLocked(state);
}

AppState StateService::update(const std::function<AppState(const AppState&)>& change) {
    const StateTurn turn(getStateDirectory());
    AppState changed = change(_loadLocked());
    _saveLocked(changed);
    return changed;
}

bool StateService::fallBackToGuest(const std::optional<std::string>& refusedToken) {
    const StateTurn turn(getStateDirectory());
    const AppState current = _loadLocked();
    if (current.auth.jwt != refusedToken) return false;
    _saveLocked(current.copyWith(std::nullopt, StateAuth::guest()));
    return true;
}

std::vector<std::string> StateService::removeTemporaryFiles() {
    const StateTurn turn(getStateDirectory());
    std::vector<std::string> removed;
    const QDir folder(q(getStateDirectory()));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!atomic_file::isTemporaryFor(name.toStdString(), kStateFileName)) continue;
        // No save is under way (the turn is ours): such a file is what a cut-short save left.
        if (QFile::remove(folder.filePath(name))) {
            removed.push_back(folder.filePath(name).toStdString());
        }
    }
    return removed;
}

AppState StateService::_loadLocked() {
    const std::string path = _getStatePath();
    QFile file(q(path));
    if (!file.exists()) {
        AppState state = _defaultState();
        _saveLocked(state);
        return state;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    file.close();

    // Bytes that are not UTF-8 are a read failure, not a bad document: leave the file alone.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    if (utf8.hasError()) {
        throw DecodingError("Cannot read " + path + ": the file is not valid UTF-8");
    }

    AppState state;
    try {
        const Json document = json_read::parse(bytes.toStdString());
        state = AppState::fromJson(document);
    } catch (const std::exception&) {
        // Not a state document: keep it aside for the user, start over with the default.
        _keepAside(path);
        AppState fresh = _defaultState();
        _saveLocked(fresh);
        return fresh;
    }
    if (!state.auth.jwt) {
        try {
            state.auth.jwt = _credentials->read();
        } catch (const std::exception& error) {
            // A keyring that is locked or slow leaves the user a guest for now; the state
            // itself is still good. The token is never stored anywhere else, and a save of this
            // state must not delete it: the state remembers that it does not know the token.
            state.auth.tokenUnknown = true;
            warnTokenUnknown(error);
        }
    }
    return state;
}

void StateService::_keepAside(const std::string& path) const {
    const QString original = q(path);
    QString aside = original + QStringLiteral(".bad");
    for (int n = 1; QFile::exists(aside); ++n) {
        aside = original + QStringLiteral(".bad.%1").arg(n);
    }
    // The default state replaces the file only once the user's bytes are safe beside it: a
    // file that cannot be moved (another program holds it, the folder refuses) stays as it is.
    QFile file(original);
    if (!file.rename(aside)) {
        throw FileSystemError("Cannot move the unreadable " + path + " aside to " +
                              aside.toStdString() + ": " + file.errorString().toStdString() +
                              "; it was left as it is");
    }
}

void StateService::_saveLocked(const AppState& state) {
    const std::string path = _getStatePath();
    // The base folder may have been deleted since the path was worked out.
    file_ops::makeFolders(app_paths::dirName(path));

    // A state whose token could not be read leaves the credential as it is, until its auth
    // section is replaced (a login, a logout, a fall-back to guest).
    if (!state.auth.tokenUnknown) {
        if (state.auth.jwt) {
            _credentials->write(*state.auth.jwt);
        } else {
            _credentials->remove();
        }
    }

    // The session's updated ids belong to this run only; the file always holds an empty list.
    AppState toWrite = state;
    toWrite.session.updatedAppIds.clear();
    const std::string text = toWrite.toText();

    // Written to a sibling file, flushed to the device and renamed: a reader never sees half
    // a document, and a full disk or a crash leaves the old one exactly as it was.
    atomic_file::write(path, text);
}
