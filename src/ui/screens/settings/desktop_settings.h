#pragma once

#include <optional>

#include "screens/settings/settings_section.h"

class QCheckBox;
class QLabel;

// The Settings screen's part on the launcher's place on the desktop: shortcuts for new
// installs, the tray (offered only where the desktop has one) and notifications. Kept in
// settings.json, read and written off the UI thread; every saved change is told, for the window
// to follow at once ("Start minimised to the tray" counts from the next start).
class DesktopSettings : public SettingsSection {
    Q_OBJECT
public:
    explicit DesktopSettings(QWidget* parent = nullptr, SettingsService service = SettingsService(),
                             std::optional<bool> trayAvailable = std::nullopt);

    QCheckBox* shortcutsBox() const { return _shortcuts; }
    QCheckBox* keepInTrayBox() const { return _keepInTray; }
    QCheckBox* startMinimisedBox() const { return _startMinimised; }
    QCheckBox* notificationsBox() const { return _notifications; }
    // "This desktop has no system tray.", shown without one.
    QLabel* noTrayNote() const { return _noTray; }

private:
    void showSettings(const LauncherSettings& settings) override;
    // Saves the box's own key.
    void _save(QCheckBox* box);

    bool _trayAvailable;
    QCheckBox* _shortcuts;
    QCheckBox* _keepInTray;
    QCheckBox* _startMinimised;
    QCheckBox* _notifications;
    QLabel* _noTray;
};
