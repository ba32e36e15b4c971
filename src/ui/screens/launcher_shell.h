#pragma once

#include <QFuture>
#include <QWidget>

#include <array>
#include <optional>

#include "models/state_model.h"
#include "services/state_service.h"
#include "widgets/launcher_tabs.h"

class CatalogScreen;
class DownloadsScreen;
class HomePage;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RunningFlows;
class UpdateChecker;
struct LauncherSettings;

// The window's frame: the app bar with the four tabs, the launch-log button and the account
// menu, and a stack of the four screens, all kept alive.
class LauncherShell : public QWidget {
    Q_OBJECT
public:
    enum Tab { kHome = 0, kCatalog = 1, kDownloads = 2, kSettings = 3 };

    // When the shell begins its work: the Home screen, the state's load (which reads the
    // keyring) and whatever those start.
    enum class StartUp {
        AtOnce,           // in the constructor
        AfterFirstPaint,  // once the window has been painted: it shows as soon as it can
    };

    // `flows` is the app-wide record of running flows; the shell makes its own when none.
    explicit LauncherShell(RunningFlows* flows = nullptr, QWidget* parent = nullptr,
                           StartUp startUp = StartUp::AtOnce);

    // Loads the state again and takes it; completes once the shell shows it (or failed to load
    // it), and ends canceled if the shell is destroyed first.
    QFuture<void> reloadState();

    int selectedIndex() const { return _selectedIndex; }
    QString roleText() const;
    const std::optional<AppState>& loadedState() const { return _loadedState; }
    LauncherTabButton* tabButton(int index) const {
        return _tabButtons.at(static_cast<size_t>(index));
    }
    QPushButton* accountButton() const { return _accountButton; }
    QMenu* accountMenu() const { return _accountMenu; }
    QToolButton* logButton() const { return _logButton; }
    // The tab's screen, made now if it has not been opened yet (screens are made on first use).
    QWidget* screen(int index);
    // Null while the tab has not been opened.
    QWidget* screenIfMade(int index) const { return _screens.at(static_cast<size_t>(index)); }
    RunningFlows* flows() const { return _flows; }
    // Looks for the apps' updates in the background; its count is the Home tab's badge.
    UpdateChecker* updateChecker() const { return _updateChecker; }

    // Begins the shell's work now, for a window that starts hidden (it is never painted).
    void startHidden() { _start(); }
    // Closing the window hides it (the launcher keeps running in the tray) instead of quitting.
    void setHideOnClose(bool hide) { _hideOnClose = hide; }
    bool hidesOnClose() const { return _hideOnClose; }
    // Asks before quitting while a flow runs (cancelling or pausing it and waiting for a safe
    // point when the user agrees); true when the launcher may quit.
    bool confirmQuit();

signals:
    // Emitted after every change of the loaded state or the selected tab.
    void rebuilt();
    // The shell has begun its work (see StartUp).
    void started();
    // The launcher's settings as read at start and after each change on the Settings screen.
    void settingsApplied(const LauncherSettings& settings);

protected:
    // Quits after confirmQuit, or hides the window while it hides on close.
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _start();
    QWidget* _makeScreen(int index);
    QFuture<void> _loadState();
    void _selectTab(int index);
    void _rebuild();
    void _fillAccountMenu();
    void _showLoginDialog();
    void _login(const QString& apiKey);
    void _logout();
    void _showLastLaunchLog();
    // The background checks follow the settings: at start and after each change.
    void _applyLauncherSettings(const LauncherSettings& settings);
    void _showUpdateCount(int count);

    RunningFlows* _flows;
    UpdateChecker* _updateChecker;
    StateService _stateService;
    int _selectedIndex = kHome;
    std::optional<AppState> _loadedState;
    std::array<LauncherTabButton*, 4> _tabButtons{};
    QToolButton* _logButton = nullptr;
    QPushButton* _accountButton = nullptr;
    QMenu* _accountMenu = nullptr;
    bool _started = false;
    bool _hideOnClose = false;
    bool _startQueued = false;
    QStackedWidget* _stack = nullptr;
    // Shown until the shell has started.
    QWidget* _placeholder = nullptr;
    std::array<QWidget*, 4> _screens{};
    HomePage* _home = nullptr;
    CatalogScreen* _catalog = nullptr;
    DownloadsScreen* _downloads = nullptr;
};
