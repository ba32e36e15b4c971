#include <QApplication>
#include <QIcon>

#include "screens/launcher_shell.h"
#include "theme/launcher_theme.h"

// The application root: title, dark theme, and the shell as its one window.
class TovikLauncherApp {
public:
    explicit TovikLauncherApp(QApplication& app) {
        QApplication::setApplicationName(QStringLiteral("Tovik Launcher"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tovik Launcher"));
        QApplication::setApplicationVersion(QStringLiteral(TOVIK_VERSION));
        launcher_theme::applyDarkTheme(app);
        _shell.setWindowTitle(QStringLiteral("Tovik Launcher"));
        _shell.resize(1100, 720);
    }

    void show() { _shell.show(); }

private:
    LauncherShell _shell;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TovikLauncherApp launcher(app);
    launcher.show();
    return QApplication::exec();
}
