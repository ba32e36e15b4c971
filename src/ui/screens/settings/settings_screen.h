#pragma once

#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cancel_token.h"
#include "models/client_update_model.h"
#include "models/state_model.h"
#include "net/api_defaults.h"
#include "services/client_update_service.h"
#include "services/launcher_build.h"
#include "services/launcher_version.h"
#include "services/state_service.h"

class AppUpdateSettings;
class DesktopSettings;
class LanguageSettings;
class LogSettings;
class DownloadLimitSection;
class DownloadRateLimit;
class FolderSettings;
class QLabel;
class RunningFlows;
class QLineEdit;
class QPushButton;
class SelfUpdateProgressView;

// What the Settings screen takes from outside its state file. The launcher uses the defaults;
// tests point them at their own server, version and exit.
struct SettingsScreenEnvironment {
    // The server asked while no state is loaded (the state file cannot be read).
    std::string baseUrlBeforeLoad = kDefaultApiBaseUrl;
    // The running launcher's version; called off the UI thread.
    std::function<std::string()> currentVersion = [] {
        return ClientUpdateService::runningVersion();
    };
    // The folder that holds state.json; called off the UI thread. Empty: ask the screen's
    // StateService.
    std::function<std::string()> stateDirectory;
    // Ends the launcher once its updater has started; called on the update's thread.
    ClientUpdateService::ExitProcess exitProcess = &ClientUpdateService::endProcess;
    // Off in a distribution's build: the package manager updates the launcher, and the screen
    // neither checks for nor installs updates of its own.
    bool selfUpdate = LauncherBuild::current().selfUpdate;
    // The launcher's download budget: the limit set here applies to it at once, and the
    // launcher's own update draws from it. None: the setting is only saved.
    DownloadRateLimit* rateLimit = nullptr;
};

// The Settings tab: the server's base URL, the launcher's folders, where state.json lives, and
// the launcher's own update (current and latest version, check, install with its progress).
// Reads and writes the state file through its own StateService; tells nobody about a save.
// Its start-up work (state, version, one update check) begins when it is created.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr, SettingsScreenEnvironment environment = {});
    // Stops the screen's network work (an update before it hands over) and waits for it.
    ~SettingsScreen() override;

    const std::optional<AppState>& loadedState() const { return _loadedState; }
    const std::optional<ClientUpdateInfo>& updateInfo() const { return _updateInfo; }
    const QString& currentVersion() const { return _currentVersion; }
    bool isChecking() const { return _checking; }
    bool isInstalling() const { return _installing; }
    // The server base URL the latest update check asked; empty before the first check.
    const std::string& lastCheckBaseUrl() const { return _lastCheckBaseUrl; }

    QLineEdit* urlField() const { return _urlField; }
    QPushButton* saveButton() const { return _saveButton; }
    QLabel* installRootDirText() const;
    QLabel* downloadsDirText() const;
    // The folders, "Move all" and "Keep the previous version after an update".
    FolderSettings* folderSettings() const { return _folders; }
    // The flow record that runs "Move all"; without it the screen offers no moves.
    void setFlows(RunningFlows* flows);
    QPushButton* stateFolderButton() const { return _stateFolderButton; }
    // How often apps' updates are looked for, and whether they install themselves.
    AppUpdateSettings* appUpdates() const { return _appUpdates; }
    // Shortcuts for new installs, the tray and notifications.
    DesktopSettings* desktopSettings() const { return _desktop; }
    LanguageSettings* language() const { return _language; }
    LogSettings* log() const { return _log; }
    QLabel* currentVersionText() const { return _currentVersionText; }
    QLabel* latestVersionText() const { return _latestVersionText; }
    QPushButton* checkButton() const { return _checkButton; }
    QPushButton* installButton() const { return _installButton; }
    SelfUpdateProgressView* updateProgress() const { return _updateProgress; }
    // "You have the latest version", "Could not check for updates: <reason>", ...
    QLabel* statusLabel() const { return _statusLabel; }
    // "Updates are installed by your package manager", shown in place of the update check when
    // the launcher does not update itself.
    QLabel* packageManagerNote() const { return _packageManagerNote; }
    // "Limit download speed" with its value and unit.
    DownloadLimitSection* downloadLimit() const { return _downloadLimit; }

private:
    void _buildLayout();
    void _load();
    void _lookUpCurrentVersion();
    void _save();
    void _showStateFolder();
    void _check();
    void _install();
    void _runUpdate(const ClientUpdateInfo& info);
    void _redraw();
    // The stored apiBaseUrl trimmed, or the built-in server when that is empty or no state
    // has been loaded yet.
    std::string _effectiveBaseUrl() const;
    bool _canInstallUpdate() const;
    bool _isGuest() const;
    std::function<std::string()> _stateDirectoryLookup() const;

    SettingsScreenEnvironment _environment;
    StateService _stateService;
    std::optional<AppState> _loadedState;
    QString _currentVersion;
    std::optional<ClientUpdateInfo> _updateInfo;
    bool _checking = false;
    bool _installing = false;
    std::string _lastCheckBaseUrl;
    bool _checkedOnce = false;
    // Why the check or the run has nothing to offer; empty when it has.
    QString _statusText;
    // Canceled by the progress view's Cancel or when the screen goes.
    std::shared_ptr<CancelToken> _runCancel;
    // Canceled when the screen goes: ends its check and its update run early.
    CancelToken _closing;

    QLineEdit* _urlField = nullptr;
    QPushButton* _saveButton = nullptr;
    FolderSettings* _folders = nullptr;
    QPushButton* _stateFolderButton = nullptr;
    AppUpdateSettings* _appUpdates = nullptr;
    DesktopSettings* _desktop = nullptr;
    LanguageSettings* _language = nullptr;
    LogSettings* _log = nullptr;
    QLabel* _currentVersionText = nullptr;
    QLabel* _latestVersionText = nullptr;
    QPushButton* _checkButton = nullptr;
    QPushButton* _installButton = nullptr;
    SelfUpdateProgressView* _updateProgress = nullptr;
    QLabel* _statusLabel = nullptr;
    QLabel* _packageManagerNote = nullptr;
    DownloadLimitSection* _downloadLimit = nullptr;

    // The update check and the update run: each may wait on the network for long, so they
    // keep off the global pool that the screens' file work shares. Last member: it is waited
    // for before anything else of the screen goes.
    QThreadPool _networkPool;
};
