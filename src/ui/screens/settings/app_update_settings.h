#pragma once

#include "screens/settings/settings_section.h"

class QCheckBox;
class QComboBox;

// The Settings screen's part on the apps' updates: how often the catalog is checked for them in
// the background, and whether they are installed automatically. Kept in settings.json, read
// and written off the UI thread; every saved change is told, for the checks to follow at once.
class AppUpdateSettings : public SettingsSection {
    Q_OBJECT
public:
    explicit AppUpdateSettings(QWidget* parent = nullptr,
                               SettingsService service = SettingsService());

    QComboBox* intervalBox() const { return _interval; }
    QCheckBox* automaticBox() const { return _automatic; }

private:
    void showSettings(const LauncherSettings& settings) override;

    QComboBox* _interval;
    QCheckBox* _automatic;
};
