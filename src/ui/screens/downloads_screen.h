#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "models/catalog.h"
#include "models/state_model.h"
#include "services/state_service.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class RunningFlows;
struct FlowRecord;

// The Downloads tab: the install, update and uninstall flows running or waiting now (with
// their progress, pause and cancel; the waiting ones in queue order, which "Move up",
// "Move down" (Ctrl+Up, Ctrl+Down) and "Start next" change), the paused downloads (with
// "Resume"), "Pause all" and "Resume all", the flows that failed in this run (with their error
// and "Retry"), and the applications installed or updated in this run.
class DownloadsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DownloadsScreen(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild; selecting the tab loads again.
    void setInputs(int selectedIndex);

    // For tests.
    QLabel* emptyLabel() const { return _empty; }
    // The session rows' titles, in order.
    QStringList sessionTitles() const;
    // The rows of running or waiting flows and of failed ones, by serial.
    QWidget* activeRow(quint64 serial) const { return _activeRows.value(serial); }
    QWidget* failedRow(quint64 serial) const { return _failedRows.value(serial); }
    QPushButton* retryButton(quint64 serial) const;
    QWidget* pausedRow(quint64 serial) const { return _pausedRows.value(serial); }
    QPushButton* pauseAllButton() const { return _pauseAll; }
    QPushButton* resumeAllButton() const { return _resumeAll; }
    // A row's button by its object name: "pauseButton", "cancelButton", "moveUpButton",
    // "moveDownButton", "startNextButton" (null when the row has none).
    QPushButton* rowButton(quint64 serial, const QString& objectName) const;
    const std::optional<AppState>& loadedState() const { return _loadedState; }
    const std::optional<CatalogResponse>& catalog() const { return _catalog; }
    // Catalog fetches that have ended, well or not.
    int finishedCatalogFetches() const { return _finishedCatalogFetches; }

private:
    QFuture<void> _load();
    void _loadCatalog();
    QString _nameForAppId(const std::string& appId) const;
    void _rebuild();
    void _rebuildFlows();
    // Gives the focus to the Resume or Pause (else Cancel) button of the app's flow row.
    void _focusFlowOf(const QString& appId);
    void _showEmptyText();
    void _retry(const FlowRecord& failed);
    QWidget* _makeActiveRow(const FlowRecord& record);
    QWidget* _makeFailedRow(const FlowRecord& record);
    QWidget* _makePausedRow(const FlowRecord& record);
    // Shows the queue buttons of the waiting rows, enabled where they can move.
    void _showQueueControls(const QList<FlowRecord>& active);

    RunningFlows* _flows;
    StateService _stateService;
    int _selectedIndex = 0;
    std::optional<AppState> _loadedState;
    std::optional<CatalogResponse> _catalog;
    int _finishedCatalogFetches = 0;

    QLabel* _activeHeading;
    QVBoxLayout* _activeBox;
    QPushButton* _pauseAll;
    QPushButton* _resumeAll;
    QLabel* _pausedHeading;
    QVBoxLayout* _pausedBox;
    QLabel* _failedHeading;
    QVBoxLayout* _failedBox;
    QWidget* _session;
    QVBoxLayout* _sessionBox;
    QLabel* _empty;
    QHash<quint64, QWidget*> _activeRows;
    QHash<quint64, QWidget*> _failedRows;
    QHash<quint64, QWidget*> _pausedRows;
    // The queue buttons of each active row.
    QHash<quint64, QWidget*> _queueControls;
    QList<QLabel*> _sessionTitles;
};
