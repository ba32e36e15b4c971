#include "services/state_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <mutex>

#include "errors.h"
#include "models/json_read.h"
#include "platform/api_defaults.h"
#include "platform/app_paths.h"

namespace {

// One lock for the whole process around every load, save and load-change-save, so that a
// save is never interleaved with another's load-change-save and the default state is created
// only once.
std::recursive_mutex& stateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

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

std::string StateService::getLauncherBaseDir() const {
    return app_paths::join(app_paths::applicationSupportDir(), "TovikLauncher");
}

std::string StateService::getDefaultInstallRootDir() const {
    return app_paths::join(getLauncherBaseDir(), "apps");
}

std::string StateService::getDefaultDownloadsDir() const {
    return app_paths::join(getLauncherBaseDir(), "downloads");
}

std::string StateService::getStateDirectory() { return app_paths::dirName(_getStatePath()); }

std::string StateService::_getStatePath() {
    if (!_statePath) {
        const std::string base = getLauncherBaseDir();
        if (!QDir().mkpath(q(base))) {
            throw FileSystemError("Cannot create folder " + base);
        }
        _statePath = app_paths::join(base, "state.json");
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
    std::lock_guard lock(stateMutex());
    return _loadLocked();
}

void StateService::save(const AppState& state) {
    std::lock_guard lock(stateMutex());
    _saveLocked(state);
}

AppState StateService::update(const std::function<AppState(const AppState&)>& change) {
    std::lock_guard lock(stateMutex());
    AppState changed = change(_loadLocked());
    _saveLocked(changed);
    return changed;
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
            // A keyring that cannot be reached leaves the user a guest for now; the state
            // itself is still good. The token is never stored anywhere else.
            qWarning("Credential store unavailable: %s", error.what());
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
    // A failed rename is not fatal: the default state will replace the file either way.
    QFile::rename(original, aside);
}

void StateService::_saveLocked(const AppState& state) {
    const std::string path = _getStatePath();
    const QString dir = QFileInfo(q(path)).absolutePath();
    if (!QDir().mkpath(dir)) {
        throw FileSystemError("Cannot create folder " + dir.toStdString());
    }

    if (state.auth.jwt) {
        _credentials->write(*state.auth.jwt);
    } else {
        _credentials->remove();
    }

    // The session's updated ids belong to this run only; the file always holds an empty list.
    AppState toWrite = state;
    toWrite.session.updatedAppIds.clear();
    const std::string text = toWrite.toText();

    // Temporary file + rename: a reader or a crash never sees half a document.
    QSaveFile file(q(path));
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
    }
}
