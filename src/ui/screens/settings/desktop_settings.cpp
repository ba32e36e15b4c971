/*
 * Builds four checkboxes and a note on the missing tray, starts the load and connects all boxes to
 * one save routine. showSettings fills the boxes from the kept settings, with the two tray boxes
 * also depending on whether there is a tray; _save maps the clicked box back to its field.
 */
#include "screens/settings/desktop_settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

// The tray is asked for once, here, and the answer holds for the widget's lifetime. A value passed
// in overrides what the desktop reports.
DesktopSettings::DesktopSettings(QWidget* parent, SettingsService service,
                                 std::optional<bool> trayAvailable)
    : SettingsSection(parent, std::move(service)),
      _trayAvailable(trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable())) {
    auto* heading = new QLabel(tr("Desktop"), this);
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(20);
    heading->setFont(bold);

    _shortcuts = new QCheckBox(tr("Create shortcuts for new installs"), this);
    _shortcuts->setObjectName(QStringLiteral("shortcutsForNewInstalls"));
    _shortcuts->setToolTip(tr("A shortcut on the desktop and in the Start menu"));
    _keepInTray = new QCheckBox(tr("Keep running in the tray when the window is closed"), this);
    _keepInTray->setObjectName(QStringLiteral("keepRunningInTray"));
    _startMinimised = new QCheckBox(tr("Start minimised to the tray"), this);
    _startMinimised->setObjectName(QStringLiteral("startMinimisedToTray"));
    _notifications = new QCheckBox(tr("Show desktop notifications"), this);
    _notifications->setObjectName(QStringLiteral("showNotifications"));
    _notifications->setToolTip(
        tr("While the window is in the background: installs and updates that end, and new "
           "updates"));
    _noTray = new QLabel(tr("This desktop has no system tray."), this);
    _noTray->setTextFormat(Qt::PlainText);
    _noTray->setVisible(!_trayAvailable);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addWidget(_shortcuts);
    column->addWidget(_keepInTray);
    column->addWidget(_startMinimised);
    column->addWidget(_noTray);
    column->addWidget(_notifications);

    loadThenEnable();
    // The signal is clicked, not toggled: setChecked in showSettings would emit toggled and write
    // the shown state back, which without a tray is not the kept one.
    for (QCheckBox* box : {_shortcuts, _keepInTray, _startMinimised, _notifications}) {
        connect(box, &QCheckBox::clicked, this, [this, box] { _save(box); });
    }
}

void DesktopSettings::showSettings(const LauncherSettings& settings) {
    _shortcuts->setChecked(settings.createShortcutsForNewInstalls);
    // Without a tray there is nowhere to keep running: the boxes show that, whatever is kept.
    _keepInTray->setChecked(_trayAvailable && settings.keepRunningInTray);
    _startMinimised->setChecked(_trayAvailable && settings.startMinimisedToTray);
    // A disabled box can't be clicked, so without a tray the two kept choices survive in the
    // settings. For example, a kept keepRunningInTray of true shows as unticked here and is ticked
    // again on a start with a tray.
    _keepInTray->setEnabled(_trayAvailable);
    _startMinimised->setEnabled(_trayAvailable);
    _notifications->setChecked(settings.showNotifications);
}

void DesktopSettings::_save(QCheckBox* box) {
    // Notifications are the default and the other boxes replace it. A new box needs its own line
    // here, or its clicks would change showNotifications.
    bool LauncherSettings::*member = &LauncherSettings::showNotifications;
    if (box == _shortcuts) member = &LauncherSettings::createShortcutsForNewInstalls;
    if (box == _keepInTray) member = &LauncherSettings::keepRunningInTray;
    if (box == _startMinimised) member = &LauncherSettings::startMinimisedToTray;
    // By the time clicked is emitted the box has already switched, so this is the new state.
    const bool on = box->isChecked();
    // Only the clicked box's key.
    saveChange([member, on](LauncherSettings& settings) { settings.*member = on; });
}
