#include "launcher_app.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QtConcurrent>

#include "desktop/flow_notifier.h"
#include "desktop/launcher_tray.h"
#include "desktop/notification_gate.h"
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
    // Read before there is a window: its language, and whether it shows at all. settings.json
    // is one small local file, and nothing on screen waits for it yet.
    LauncherSettings settings;
    try {
        settings = SettingsService().load();
    } catch (const std::exception& error) {
        qWarning("Cannot read the settings: %s", error.what());
    }
    // The language chosen in Settings takes effect here, at start, before any widget exists.
    const std::string& language = settings.language;
    const QLocale locale = LauncherLanguage::localeFor(language);
    LauncherLanguage::apply(app, locale);
    LauncherLog::write("Language: " + language + ", locale " + locale.name().toStdString());
    launcher_theme::applyDarkTheme(app);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    _startHidden = trayAvailable && settings.startMinimisedToTray;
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

    _gate = std::make_unique<NotificationGate>(shell);
    _notifier = new FlowNotifier(shell->flows(), shell->updateChecker(), _gate.get(), shell);
    if (trayAvailable) {
        _tray = new LauncherTray(shell->flows(), shell);
        QObject::connect(_tray, &LauncherTray::showRequested, shell, [this] { bringToFront(); });
        QObject::connect(_tray, &LauncherTray::quitRequested, shell, [this] { quit(); });
        QObject::connect(_notifier, &FlowNotifier::notify, _tray, &LauncherTray::notify);
    }
    _applySettings(settings);
    QObject::connect(shell, &LauncherShell::settingsApplied, shell,
                     [this](const LauncherSettings& changed) { _applySettings(changed); });
    // Never painted, so its work begins here.
    if (_startHidden) shell->startHidden();
}

TovikLauncherApp::~TovikLauncherApp() = default;

void TovikLauncherApp::show() {
    if (!_startHidden) _shell->show();
}

void TovikLauncherApp::bringToFront() {
    QWidget* window = _shell.get();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void TovikLauncherApp::quit() {
    // The question about running flows needs the window in view.
    if (_shell->flows()->hasActive() && !_shell->isVisible()) bringToFront();
    if (!_shell->confirmQuit()) return;
    _shell->setHideOnClose(false);
    QApplication::quit();
}

void TovikLauncherApp::_applySettings(const LauncherSettings& settings) {
    _gate->setEnabled(settings.showNotifications);
    // Without a tray, closing the window quits as it always did.
    const bool keepRunning = _tray && settings.keepRunningInTray;
    _shell->setHideOnClose(keepRunning);
    // A dialog closed while the window is hidden must not end the launcher.
    QApplication::setQuitOnLastWindowClosed(!keepRunning);
}
