#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "models/launcher_settings.h"
#include "services/settings_service.h"

// A part of the Settings screen that is kept in settings.json. It reads the file off the UI
// thread and stays disabled until then, so that a save never writes defaults over the user's
// settings. Each change is saved as a change of its own keys on the file as it is at that
// moment: quick changes saved in any order all stay, and so do another launcher's changes of
// other keys. Every saved change is told, for the window to follow at once.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // Absent until the file has been read.
    const std::optional<LauncherSettings>& settings() const { return _settings; }

signals:
    void saved(const LauncherSettings& settings);

protected:
    using Change = std::function<void(LauncherSettings&)>;

    SettingsSection(QWidget* parent, SettingsService service);

    // Reads the file, then shows it (showSettings) and enables the section. Called at the end
    // of the subclass's constructor, once its controls exist.
    void loadThenEnable();
    // Saves `change` off the UI thread; `afterSave` runs once it is saved, before saved(). A
    // failure is told and the controls show the file as last read again.
    void saveChange(Change change, std::function<void()> afterSave = {});
    // Puts the settings into the section's controls.
    virtual void showSettings(const LauncherSettings& settings) = 0;

private:
    SettingsService _service;
    std::optional<LauncherSettings> _settings;
};
