/*
 * Keeps the launcher settings in one JSON file and holds no copy in memory, so each load reads the
 * disk again. A change that depends on the current settings goes through update, which holds a
 * lock file from the load to the end of the save. Load and save take no lock themselves, so update
 * can call both while holding it.
 */
#include "services/settings_service.h"

#include <QFile>

#include "common/file_system_error.h"
#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "files/os_file_lock.h"

namespace {

constexpr const char* kSettingsFileName = "settings.json";
constexpr const char* kSettingsLockName = "settings.lock";

}  // namespace

SettingsService::SettingsService(std::string baseDir)
    : _baseDir(baseDir.empty() ? app_paths::launcherBaseDir() : std::move(baseDir)) {}

std::string SettingsService::settingsPath() const {
    return app_paths::join(_baseDir, kSettingsFileName);
}

LauncherSettings SettingsService::load() const {
    const std::string path = settingsPath();
    QFile file(QString::fromStdString(path));
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // turns into default settings.
    const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded()) return {};
    return LauncherSettings::fromJson(document);
}

void SettingsService::save(const LauncherSettings& settings) const {
    file_ops::makeFolders(_baseDir);
    atomic_file::write(settingsPath(), settings.toText());
}

LauncherSettings SettingsService::update(
    const std::function<LauncherSettings(const LauncherSettings&)>& change) const {
    file_ops::makeFolders(_baseDir);
    OsFileLock lock(app_paths::join(_baseDir, kSettingsLockName));
    lock.lock();
    // If the change throws, save is never reached and the file keeps its old content.
    const LauncherSettings changed = change(load());
    save(changed);
    return changed;
}
