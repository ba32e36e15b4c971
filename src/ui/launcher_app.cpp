#include "launcher_app.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QtConcurrent>

#include "flows/running_flows.h"
#include "launcher_language.h"
#include "screens/launcher_shell.h"
#include "services/launcher_log.h"
#include "services/settings_service.h"
#include "theme/launcher_theme.h"

TovikLauncherApp::TovikLauncherApp(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Tovik Launcher"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tovik Launcher"));
    QApplication::setApplicationVersion(QStringLiteral(TOVIK_VERSION));
    // The window belongs to its menu entry (<id>.desktop) and takes its icon from the icon
    // theme, where an installed launcher put it.
    QGuiApplication::setDesktopFileName(QStringLiteral(TOVIK_APP_ID));
    const QIcon icon = QIcon::fromTheme(QStringLiteral(TOVIK_APP_ID));
    if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
    // The language chosen in Settings takes effect here, at start, before any widget exists.
    // settings.json is one small local file: read at once, before the window shows.
    std::string language = "system";
    try {
        language = SettingsService().load().language;
    } catch (const std::exception& error) {
        qWarning("Cannot read the language setting: %s", error.what());
    }
    const QLocale locale = LauncherLanguage::localeFor(language);
    LauncherLanguage::apply(app, locale);
    LauncherLog::write("Language: " + language + ", locale " + locale.name().toStdString());
    launcher_theme::applyDarkTheme(app);
    _shell =
        std::make_unique<LauncherShell>(nullptr, nullptr, LauncherShell::StartUp::AfterFirstPaint);
    _shell->setWindowTitle(QStringLiteral("Tovik Launcher"));
    _shell->resize(1100, 720);
    // A flow of an earlier run that was killed half-way is finished or undone first; it
    // starts with the shell's own work, after the first paint.
    LauncherShell* shell = _shell.get();
    QObject::connect(shell, &LauncherShell::started, shell, [shell] {
        shell->flows()->recoverAtStart();
        // Downloads paused in an earlier run are listed again, with Resume.
        shell->flows()->restorePaused();
        // The speed limit of settings.json, read off the UI thread; the budget is thread-safe.
        (void)QtConcurrent::run([limit = &shell->flows()->rateLimit()] {
            try {
                limit->setLimit(SettingsService().load().downloadRateLimit());
            } catch (const std::exception& error) {
                qWarning("Cannot read the download speed limit: %s", error.what());
            }
        });
    });
}

TovikLauncherApp::~TovikLauncherApp() = default;

void TovikLauncherApp::show() { _shell->show(); }
