#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cancel_token.h"
#include "flows/flow_queue.h"
#include "models/catalog.h"
#include "net/download_rate_limit.h"
#include "services/flow_progress.h"

enum class FlowKind { Install, Update, Uninstall, Rollback, Move };

// One install, update, uninstall, roll back or move started from a screen, as every screen
// shows it.
struct FlowRecord {
    quint64 serial = 0;
    FlowKind kind = FlowKind::Install;
    QString appId;
    QString appName;
    CatalogApp app;  // what an install or update installs (for a retry)
    std::optional<std::string> token;
    // Where a move puts the app: the install folder that receives "<id>".
    QString moveTarget;
    // No report yet: the flow has not begun any phase.
    bool started = false;
    FlowProgress progress;
    // Measured while downloading; absent until there is enough to tell.
    std::optional<double> bytesPerSecond;
    std::optional<qint64> secondsLeft;
    bool cancelRequested = false;
    // The user paused the download: the flow stops at once while it waits or downloads.
    bool pauseRequested = false;
    // In the list of paused downloads (RunningFlows::paused), its figures as they were.
    bool paused = false;
    // Still waiting in this launcher's queue for its turn (RunningFlows::active sets it).
    bool queued = false;
    // For a failed flow: the error's text form, and what the user can do about it (or empty).
    QString error;
    QString nextStep;

    // "Downloading", "Waiting for another install…", ...
    QString phaseText() const;
    // The percentage when the size is known, else absent.
    std::optional<int> percent() const;
    // "45 % · 12.4 MB of 310 MB · 5.2 MB/s · 1 min left", or the part of it that is known.
    QString figuresText() const;
    // Whether "Pause" applies now: an install or update that waits or downloads.
    bool canPause() const;
    // "Paused – 120 MB of 310 MB" ("Paused – 120 MB" without a size, "Paused" before a byte).
    QString pausedText() const;
};

// A download's speed and time left, from its reports as they come.
class TransferRate {
public:
    // Takes a report; the first report of a download (or one of another phase) starts afresh.
    void take(const FlowProgress& progress,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // Absent until there is enough to tell.
    std::optional<double> bytesPerSecond() const { return _bytesPerSecond; }
    std::optional<qint64> secondsLeft() const { return _secondsLeft; }

private:
    bool _downloading = false;
    std::chrono::steady_clock::time_point _sampledAt;
    std::int64_t _sampledBytes = 0;
    std::optional<double> _bytesPerSecond;
    std::optional<qint64> _secondsLeft;
};

// A phase that moves bytes with a known end: a download, a move's copy.
bool isTransfer(FlowPhase phase);
// The percentage of a download when its size is known.
std::optional<int> downloadPercent(const FlowProgress& progress);
// "45 % · 12.4 MB of 310 MB · 5.2 MB/s · 1 min left", or the part of it that is known.
QString downloadFigures(const FlowProgress& progress, std::optional<double> bytesPerSecond,
                        std::optional<qint64> secondsLeft);

// The process-wide record of the install, update and uninstall flows of this run: the ones running
// or waiting their turn, with their progress, and the ones that failed. Screens start flows
// here, show their progress from here and cancel them here, so a flow started on one screen is
// seen on every other. The flows run on the record's own threads (a flow waiting its turn holds
// a thread, which must not starve the screens' loads on the global pool); their progress
// reaches the record as queued calls on the thread that owns it (the window's UI thread, the
// command line's main thread), whose event loop must run.
class RunningFlows : public QObject {
    Q_OBJECT
public:
    explicit RunningFlows(QObject* parent = nullptr);
    // Cancels what still runs and waits for it to reach a safe point.
    ~RunningFlows() override;

    // Each returns the flow's future: it ends when the flow has ended, with its error
    // (OperationCanceled when it was canceled).
    // Install and update flows wait their turn in this record's queue (FlowQueue) in the order
    // they were started, which the user may change (moveUp, moveDown, startNext).
    QFuture<void> install(const CatalogApp& app, std::optional<std::string> token);
    QFuture<void> update(const CatalogApp& app, std::optional<std::string> token);
    QFuture<void> uninstall(const QString& appId, const QString& displayName);
    // Back to the version the last update replaced (RollbackService).
    QFuture<void> rollback(const QString& appId, const QString& displayName);
    // The app's folder into the install folder `targetRoot` (MoveService).
    QFuture<void> move(const QString& appId, const QString& displayName, const QString& targetRoot);
    // Starts a failed flow again, with what it had; the failure leaves the list.
    QFuture<void> retry(quint64 serial);

    // Once at launcher start: finishes or undoes, on a flow thread and in the flow queue's turn,
    // what a killed flow of an earlier run left behind. Canceled with the flows at quit. The
    // future ends when the repair has ended (its failures are logged, not thrown).
    QFuture<void> recoverAtStart();

    // Asks the app's running or waiting flow to stop at its next safe point; a paused download
    // of the app leaves the paused list.
    void cancel(const QString& appId);
    // Cancels every flow but the paused ones, which stop keeping their download.
    void cancelAll();

    // Pauses the app's install or update while it waits or downloads (FlowRecord::canPause):
    // the flow ends with DownloadPaused, keeping its partial download, and moves to paused().
    // Past the download it finishes. The paused list is kept in the base folder
    // (PausedDownloads), so it outlives the launcher.
    void pause(const QString& appId);
    void pauseAll();
    // Starts a paused download again: it takes its place at the end of the queue and continues
    // its partial file with a Range request. One paused in an earlier run looks its app up in
    // the server's catalog, with the state's token, first. The future is the flow's.
    QFuture<void> resume(const QString& appId);
    void resumeAll();
    // Paused downloads, in the order they were paused (Pause all: in the queue's order).
    QList<FlowRecord> paused() const { return _paused; }
    std::optional<FlowRecord> pausedFor(const QString& appId) const;
    // Whether the app has a flow or a paused download to show.
    bool showsProgress(const QString& appId) const;
    // Whether a flow now downloads or waits and could pause.
    bool hasPausable() const;
    // Once at launcher start: brings back the downloads paused in an earlier run. The future
    // ends once they are listed.
    QFuture<void> restorePaused();

    // Reorders the flows that wait for their turn: one place up or down, or first in line.
    // False when the flow is not waiting or does not move.
    bool moveUp(quint64 serial);
    bool moveDown(quint64 serial);
    bool startNext(quint64 serial);

    // The one download budget of the flows (and whatever else the front end downloads).
    DownloadRateLimit& rateLimit() { return _rateLimit; }
    // Waits (keeping the window's events flowing) until no flow runs; false when time ran out.
    bool waitForAll(std::chrono::milliseconds limit);

    bool hasActive() const { return !_active.empty(); }
    std::optional<FlowRecord> activeFor(const QString& appId) const;
    // The running flows in the order they were started, then the waiting ones in queue order.
    QList<FlowRecord> active() const;
    // Failed in this run, oldest first; canceled flows are not failures.
    QList<FlowRecord> failures() const { return _failures; }

    // "An install is running. Quit anyway?" and its update and uninstall forms.
    QString quitQuestion() const;

signals:
    // A flow of the app started, progressed, failed or ended.
    void changed(const QString& appId);
    // A flow has ended (not paused): well when its record has no error, unless `canceled`.
    void ended(const FlowRecord& record, bool canceled);

private:
    struct Active {
        FlowRecord record;
        std::shared_ptr<CancelToken> cancel;
        TransferRate rate;
        std::shared_ptr<CancelToken> pause = std::make_shared<CancelToken>();
    };

    QFuture<void> _start(FlowRecord record);
    QFuture<void> _startWithApp(FlowKind kind, const CatalogApp& app,
                                std::optional<std::string> token);
    void _onProgress(quint64 serial, const FlowProgress& progress);
    void _onEnded(quint64 serial, const QString& error, const QString& nextStep, bool canceled);
    Active* _find(quint64 serial);
    void _onPaused(quint64 serial);
    void _savePaused();

    // Declared before the pools: the flows use them until the pools are done.
    FlowQueue _queue;
    DownloadRateLimit _rateLimit;
    QList<FlowRecord> _paused;
    // Where a paused flow goes in the paused list: the order the pause was asked in, the
    // queue's order for Pause all, whichever flow stops first.
    QHash<quint64, quint64> _pauseOrder;
    quint64 _nextPauseOrder = 0;
    // Writes the paused list, one write after the other.
    QThreadPool _savePool;
    QThreadPool _pool;
    std::shared_ptr<CancelToken> _recoveryCancel;
    quint64 _nextSerial = 0;
    std::vector<Active> _active;
    QList<FlowRecord> _failures;
};

// "12.4 MB", "310 MB", "1.25 GB": decimal units, three significant digits.
QString formatBytes(std::int64_t bytes);

// A download's wait for its next attempt as a line of its own: "Retrying in 4 s (attempt 3 of 5)".
QString retryingLine(const FlowProgress& progress);
