#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <memory>

#include "flows/running_flows.h"
#include "screens/launcher_shell.h"
#include "theme/launcher_theme.h"

// The application root: title, locale, dark theme, and the shell as its one window.
class TovikLauncherApp {
public:
    explicit TovikLauncherApp(QApplication& app) {
        QApplication::setApplicationName(QStringLiteral("Tovik Launcher"));
        QApplication::setApplicationDisplayName(QStringLiteral("Tovik Launcher"));
        QApplication::setApplicationVersion(QStringLiteral(TOVIK_VERSION));
        // The launcher speaks English only: numbers and dates follow US English whatever the
        // system's language. Set before any widget exists, since a widget keeps the locale it
        // was created with.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        launcher_theme::applyDarkTheme(app);
        _shell = std::make_unique<LauncherShell>();
        _shell->setWindowTitle(QStringLiteral("Tovik Launcher"));
        _shell->resize(1100, 720);
        // A flow of an earlier run that was killed half-way is finished or undone first.
        _shell->flows()->recoverAtStart();
    }

    void show() { _shell->show(); }

private:
    std::unique_ptr<LauncherShell> _shell;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TovikLauncherApp launcher(app);
    launcher.show();
    return QApplication::exec();
}
