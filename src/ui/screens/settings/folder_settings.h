#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "models/state_model.h"
#include "services/state_service.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QPushButton;
class RunningFlows;

// The Settings screen's part about where apps live: the install folder and the downloads folder
// (the state's installRootDir and downloadsDir, empty meaning the default), each with "Change…"
// and a folder picker; "Move all", which moves the installed apps that are elsewhere into the
// install folder (offered at once when the folder changes); and "Keep the previous version after
// an update" (settings.json). Files are read and written off the UI thread.
class FolderSettings : public QWidget {
    Q_OBJECT
public:
    explicit FolderSettings(QWidget* parent = nullptr);
    // The flow record that runs the moves; without it there is no "Move all".
    void setFlows(RunningFlows* flows);
    // The state as loaded or saved: "…" for the folders until there is one.
    void showState(const std::optional<AppState>& state);

    QLabel* installRootDirText() const { return _installRootDirText; }
    QLabel* downloadsDirText() const { return _downloadsDirText; }
    QPushButton* changeInstallRootButton() const { return _changeInstallRoot; }
    QPushButton* changeDownloadsButton() const { return _changeDownloads; }
    QPushButton* moveAllButton() const { return _moveAll; }
    QCheckBox* keepPreviousBox() const { return _keepPrevious; }
    // The folder picker while it is open, else null.
    QFileDialog* folderPicker() const;
    // The offer to move the apps after the install folder changed, while it is open.
    QWidget* moveAllDialog() const;

signals:
    // A folder was saved: the state as it is now.
    void stateSaved(const AppState& state);

private:
    enum class Folder { InstallRoot, Downloads };

    void _pick(Folder folder);
    void _save(Folder folder, const QString& path);
    void _offerMoveAll();
    void _startMoveAll();
    void _loadKeepPrevious();
    void _saveKeepPrevious(bool keep);
    // The installed apps outside the install folder.
    std::vector<std::string> _appsElsewhere() const;
    QString _installRoot() const;

    StateService _stateService;
    RunningFlows* _flows = nullptr;
    std::optional<AppState> _state;
    bool _moving = false;

    QLabel* _installRootDirText;
    QLabel* _downloadsDirText;
    QPushButton* _changeInstallRoot;
    QPushButton* _changeDownloads;
    QPushButton* _moveAll;
    QCheckBox* _keepPrevious;
};
