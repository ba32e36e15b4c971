#pragma once

#include <functional>
#include <string>

#include "models/launcher_settings.h"

// Reads and writes settings.json in the launcher's base folder (beside state.json, which keeps
// only its own document). Writes are atomic: a reader never sees half a document, and a failed
// write leaves the old one as it was. Each owner has its own instance; the file is where the
// window and the command line meet. Blocking: call it off the UI thread.
class SettingsService {
public:
    // The folder that holds settings.json; the launcher's base folder by default.
    explicit SettingsService(std::string baseDir = {});

    std::string settingsPath() const;

    // The settings; the defaults when the file is missing or not a JSON document. Throws
    // FileSystemError when the file exists but cannot be read.
    LauncherSettings load() const;
    // Writes the whole document atomically. Throws FileSystemError with the system's reason.
    void save(const LauncherSettings& settings) const;
    // Load, change and save as one unit for every launcher process (the lock file
    // "settings.lock" in the base folder), so that no writer's change is lost. Returns the
    // saved settings.
    LauncherSettings update(
        const std::function<LauncherSettings(const LauncherSettings&)>& change) const;

private:
    std::string _baseDir;
};
