#pragma once

#include <memory>

class FlowNotifier;
class LauncherShell;
class LauncherTray;
class NotificationGate;
class QApplication;
struct LauncherSettings;

// The application root: title, locale, dark theme, and the shell as its one window. The
// window is painted first; the state, the keyring, the network and the repair of an earlier
// run's unfinished flow come after it. Where the desktop has a system tray, the launcher has
// an icon there and may keep running in it with the window closed, or start there.
class TovikLauncherApp {
public:
    explicit TovikLauncherApp(QApplication& app);
    ~TovikLauncherApp();

    // Shows the window, unless the launcher starts minimised to the tray.
    void show();
    // Brings the window to the front, restored when minimised or hidden in the tray (a later
    // start of the launcher asks for this).
    void bringToFront();
    // Quits after the running-flow question ("Quit" in the tray).
    void quit();
    LauncherShell* shell() const { return _shell.get(); }
    // Null where the desktop has no tray.
    LauncherTray* tray() const { return _tray; }
    const NotificationGate& notificationGate() const { return *_gate; }

private:
    void _applySettings(const LauncherSettings& settings);

    std::unique_ptr<LauncherShell> _shell;
    std::unique_ptr<NotificationGate> _gate;
    LauncherTray* _tray = nullptr;
    FlowNotifier* _notifier = nullptr;
    bool _startHidden = false;
};
