#pragma once

#include <memory>

class LauncherShell;
class QApplication;

// The application root: title, locale, dark theme, and the shell as its one window. The
// window is painted first; the state, the keyring, the network and the repair of an earlier
// run's unfinished flow come after it.
class TovikLauncherApp {
public:
    explicit TovikLauncherApp(QApplication& app);
    ~TovikLauncherApp();

    void show();
    LauncherShell* shell() const { return _shell.get(); }

private:
    std::unique_ptr<LauncherShell> _shell;
};
