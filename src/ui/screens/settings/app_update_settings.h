#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "models/launcher_settings.h"
#include "services/settings_service.h"

class QCheckBox;
class QComboBox;

// The Settings screen's part on the apps' updates: how often the catalog is checked for them in
// the background, and whether they are installed automatically. Kept in settings.json, read
// and written off the UI thread; every saved change is told, for the checks to follow at once.
class AppUpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateSettings(QWidget* parent = nullptr,
                               SettingsService service = SettingsService());

    QComboBox* intervalBox() const { return _interval; }
    QCheckBox* automaticBox() const { return _automatic; }
    // Absent until the file has been read.
    const std::optional<LauncherSettings>& settings() const { return _settings; }

signals:
    void saved(const LauncherSettings& settings);

private:
    void _show(const LauncherSettings& settings);
    void _save(std::function<void(LauncherSettings&)> change);

    SettingsService _service;
    std::optional<LauncherSettings> _settings;
    QComboBox* _interval;
    QCheckBox* _automatic;
};
