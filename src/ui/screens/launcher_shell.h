#pragma once

#include <QFuture>
#include <QWidget>

#include <array>
#include <optional>

#include "models/state_model.h"
#include "services/state_service.h"

class QPushButton;
class QStackedWidget;
class QThreadPool;
class QToolButton;

// The window's frame: the app bar with the four tabs, the launch-log button and the account
// menu, and a stack of the four screens, all kept alive.
class LauncherShell : public QWidget {
    Q_OBJECT
public:
    enum Tab { kHome = 0, kCatalog = 1, kDownloads = 2, kSettings = 3 };

    explicit LauncherShell(QWidget* parent = nullptr);

    // Loads the state again and takes it; completes once the shell shows it (or failed to load
    // it), and ends canceled if the shell is destroyed first.
    QFuture<void> reloadState();

    int selectedIndex() const { return _selectedIndex; }
    QString roleText() const;
    const std::optional<AppState>& loadedState() const { return _loadedState; }
    QPushButton* tabButton(int index) const { return _tabButtons.at(static_cast<size_t>(index)); }
    QToolButton* accountButton() const { return _accountButton; }
    QWidget* screen(int index) const;

signals:
    // Emitted after every change of the loaded state or the selected tab.
    void rebuilt();

private:
    QFuture<void> _loadState();
    void _selectTab(int index);
    void _rebuild();
    void _showLastLaunchLog();

    StateService _stateService;
    int _selectedIndex = kHome;
    std::optional<AppState> _loadedState;
    std::array<QPushButton*, 4> _tabButtons{};
    QToolButton* _logButton = nullptr;
    QToolButton* _accountButton = nullptr;
    QStackedWidget* _stack = nullptr;
};
