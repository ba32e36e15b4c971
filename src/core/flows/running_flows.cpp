/*
 * Runs installs, updates, uninstalls, rollbacks and moves on pool threads and keeps the records
 * that the screens show. _start() enters a flow in _active and in the queue; its thread then waits
 * for its turn and calls the service for its kind. Progress is posted back to this object by
 * serial number, and the outcome ends in _onEnded() or _onPaused(), which take the record out of
 * _active. Cancel and pause only set a token and mark the record: the flow stays active until its
 * thread has stopped. The paused list is written to disk after its changes, on a pool with a
 * single thread that keeps those writes in order.
 */
#include "flows/running_flows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "errors.h"
#include "flows/next_step.h"
#include "flows/paused_downloads.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/flow_recovery.h"
#include "services/install_service.h"
#include "services/launcher_log.h"
#include "services/move_service.h"
#include "services/rollback_service.h"
#include "services/settings_service.h"
#include "services/shortcut_service.h"
#include "services/state_service.h"
#include "when_done.h"

namespace {

// Download reports reach the UI thread at most this often; phase changes always do.
constexpr auto kReportInterval = std::chrono::milliseconds(100);
// Each waiting flow holds a thread while it waits its turn.
constexpr int kMaxFlowThreads = 16;

// quitQuestion() puts "A" or "An" before these words, so they have to read as nouns there.
QString kindNoun(FlowKind kind) {
    switch (kind) {
        case FlowKind::Install:
            return QCoreApplication::translate("RunningFlows", "install");
        case FlowKind::Update:
            return QCoreApplication::translate("RunningFlows", "update");
        case FlowKind::Uninstall:
            return QCoreApplication::translate("RunningFlows", "uninstall");
        case FlowKind::Rollback:
            return QCoreApplication::translate("RunningFlows", "roll back");
        case FlowKind::Move:
            return QCoreApplication::translate("RunningFlows", "move");
    }
    return {};
}

// A flow's name in the log, in English whatever the window's language: "install demo".
std::string logName(const FlowRecord& record) {
    // The kind's number picks the word, so this order has to follow FlowKind's. A number past the
    // end is logged as "flow".
    static const char* const kinds[] = {"install", "update", "uninstall", "roll back", "move"};
    const auto kind = static_cast<std::size_t>(record.kind);
    return std::string(kind < std::size(kinds) ? kinds[kind] : "flow") + " " +
           record.appId.toStdString();
}

// Minutes are rounded to the nearest below an hour: 89 s gives "1 min", 90 s "2 min". From an hour
// on, spare seconds are dropped: 7199 s gives "1 h 59 min".
QString formatDuration(qint64 seconds) {
    if (seconds < 60) return QCoreApplication::translate("RunningFlows", "%1 s").arg(seconds);
    if (seconds < 3600)
        return QCoreApplication::translate("RunningFlows", "%1 min").arg((seconds + 30) / 60);
    return QCoreApplication::translate("RunningFlows", "%1 h %2 min")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60);
}

// Thins out download reports on the flow's thread, so a fast download cannot flood the UI
// thread's queue; the first report of each phase and the last bytes always pass.
class ReportGate {
public:
    // A report that does not pass is dropped, not delayed; the next one carries newer totals
    // anyway. The clock restarts only when one passes: of reports in one phase at 0, 40, 90 and
    // 130 ms, those at 0 and 130 go through.
    bool pass(const FlowProgress& progress) {
        std::lock_guard lock(_mutex);
        const auto now = std::chrono::steady_clock::now();
        const bool complete = progress.total && progress.received >= *progress.total;
        if (progress.phase != _phase || complete || now - _last >= kReportInterval) {
            _phase = progress.phase;
            _last = now;
            return true;
        }
        return false;
    }

private:
    std::mutex _mutex;
    // Empty until the first report, which therefore counts as a change of phase and passes.
    std::optional<FlowPhase> _phase;
    std::chrono::steady_clock::time_point _last;
};

}  // namespace

// The phases with a byte count that grows. Retrying is not one of them, so callers that still want
// its figures ask for it separately.
bool isTransfer(FlowPhase phase) {
    return phase == FlowPhase::Downloading || phase == FlowPhase::Copying;
}

// The order of the tests matters. A paused record also has started set and the phase Downloading,
// so paused comes first; a cancel asked for after a pause has to show as "Canceling…", so it comes
// before the pause.
QString FlowRecord::phaseText() const {
    if (paused) return pausedText();
    if (cancelRequested) return QCoreApplication::translate("RunningFlows", "Canceling…");
    if (pauseRequested) return QCoreApplication::translate("RunningFlows", "Pausing…");
    if (!started) return QCoreApplication::translate("RunningFlows", "Starting…");
    switch (progress.phase) {
        case FlowPhase::Waiting:
            return QCoreApplication::translate("RunningFlows", "Waiting for another install…");
        case FlowPhase::Downloading:
            if (progress.changesOnly && progress.total) {
                return QCoreApplication::translate("RunningFlows", "Downloading %1 of changes")
                    .arg(formatBytes(*progress.total));
            }
            return QCoreApplication::translate("RunningFlows", "Downloading");
        case FlowPhase::Retrying:
            return retryingLine(progress);
        case FlowPhase::Checking:
            return QCoreApplication::translate("RunningFlows", "Checking");
        case FlowPhase::Unpacking:
            return QCoreApplication::translate("RunningFlows", "Unpacking");
        case FlowPhase::Finishing:
            if (kind == FlowKind::Uninstall)
                return QCoreApplication::translate("RunningFlows", "Uninstalling");
            if (kind == FlowKind::Rollback)
                return QCoreApplication::translate("RunningFlows", "Rolling back");
            return QCoreApplication::translate("RunningFlows", "Finishing");
        case FlowPhase::Copying:
            return QCoreApplication::translate("RunningFlows", "Copying");
    }
    return {};
}

// Empty means that there is no share to show: not started, waiting, a size not known, or an
// uninstall or rollback outside a transfer. Retrying keeps the share reached so far instead of
// jumping to 100.
std::optional<int> FlowRecord::percent() const {
    if (!started) return std::nullopt;
    if (!isTransfer(progress.phase) && progress.phase != FlowPhase::Retrying) {
        // Past the download (or a move's copy) everything is there.
        if (progress.phase == FlowPhase::Waiting) return std::nullopt;
        return kind == FlowKind::Uninstall || kind == FlowKind::Rollback ? std::nullopt
                                                                         : std::optional<int>(100);
    }
    return downloadPercent(progress);
}

QString FlowRecord::figuresText() const {
    if (!started) return {};
    return downloadFigures(progress, bytesPerSecond, secondsLeft);
}

// A flow that has not reported yet can be paused too, because the pause token also ends its wait
// in the queue. cancelAll() tests the same phases; keep the two in step.
bool FlowRecord::canPause() const {
    const bool downloads = kind == FlowKind::Install || kind == FlowKind::Update;
    if (!downloads || paused || pauseRequested || cancelRequested) return false;
    if (!started) return true;
    return progress.phase == FlowPhase::Waiting || progress.phase == FlowPhase::Downloading ||
           progress.phase == FlowPhase::Retrying;
}

// With 1,500,000 of 3,000,000 bytes this reads "Paused – 1.50 MB of 3.00 MB" in English. Without a
// total only the received size follows, and with nothing received just "Paused".
QString FlowRecord::pausedText() const {
    const QString paused = QCoreApplication::translate("RunningFlows", "Paused");
    if (progress.total) {
        return paused + QCoreApplication::translate("RunningFlows", " – %1 of %2")
                            .arg(formatBytes(progress.received), formatBytes(*progress.total));
    }
    if (progress.received > 0)
        return paused + QCoreApplication::translate("RunningFlows", " – ") +
               formatBytes(progress.received);
    return paused;
}

std::optional<int> downloadPercent(const FlowProgress& progress) {
    // This also keeps a total of 0 out of the division below.
    if (!progress.total || *progress.total <= 0) return std::nullopt;
    const double share = static_cast<double>(progress.received) / *progress.total;
    // The cast rounds down, so 999 of 1000 bytes is 99, not 100. The clamp holds the result at 100
    // when more arrives than was announced.
    return static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
}

// Parts that are not known are left out, separator included. With everything known a line reads
// "50 % · 1.50 MB of 3.00 MB · 500 kB/s · 3 s left".
QString downloadFigures(const FlowProgress& progress, std::optional<double> bytesPerSecond,
                        std::optional<qint64> secondsLeft) {
    const bool downloading = isTransfer(progress.phase) || progress.phase == FlowPhase::Retrying;
    if (!downloading) return {};
    QStringList parts;
    if (const auto share = downloadPercent(progress)) parts << QStringLiteral("%1 %").arg(*share);
    if (progress.total) {
        parts << QCoreApplication::translate("RunningFlows", "%1 of %2")
                     .arg(formatBytes(progress.received), formatBytes(*progress.total));
    } else {
        parts << formatBytes(progress.received);
    }
    if (bytesPerSecond) {
        parts << formatBytes(static_cast<std::int64_t>(*bytesPerSecond)) + QStringLiteral("/s");
    }
    if (secondsLeft)
        parts << formatDuration(*secondsLeft) +
                     QCoreApplication::translate("RunningFlows", " left");
    return parts.join(QStringLiteral(" · "));
}

// Measures speed between samples of the received count. The first report of a transfer only sets
// the starting point, so bytes kept from an earlier, paused download do not count as speed. Any
// other phase, Retrying included, clears the figures, and the next transfer report starts afresh.
void TransferRate::take(const FlowProgress& progress, std::chrono::steady_clock::time_point now) {
    const bool downloading = isTransfer(progress.phase);
    const bool newDownload = downloading && !_downloading;
    _downloading = downloading;
    if (!downloading || newDownload) {
        _sampledAt = now;
        _sampledBytes = progress.received;
        _bytesPerSecond.reset();
        _secondsLeft.reset();
        return;
    }
    const double seconds = std::chrono::duration<double>(now - _sampledAt).count();
    // Too short a span gives a wild rate. The old sample stays in place, so these bytes count in
    // the next measurement.
    if (seconds < 0.25) return;
    // The new rate gets a weight of 0.3: after 1000 B/s, a measured 2000 B/s moves the figure to
    // 700 + 600 = 1300 B/s.
    const double rate = (progress.received - _sampledBytes) / seconds;
    // A smoothed rate: steady figures rather than jumps between two reports.
    _bytesPerSecond = _bytesPerSecond ? 0.7 * *_bytesPerSecond + 0.3 * rate : rate;
    _sampledAt = now;
    _sampledBytes = progress.received;
    // A rate of 0 cannot be divided by; the last estimate then stays.
    if (progress.total && *_bytesPerSecond > 0) {
        const double left = (*progress.total - progress.received) / *_bytesPerSecond;
        // Rounded up, so 0 s appears only when nothing is left: 3000 bytes at 1300 B/s is 2.3,
        // shown as 3 s.
        _secondsLeft = static_cast<qint64>(std::ceil(std::max(0.0, left)));
    }
}

QString retryingLine(const FlowProgress& progress) {
    QString line = QString::fromStdString(retryingText(progress));
    // The line stands by itself here, so it gets a capital; the check is needed because an empty
    // string has no first character.
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    return line;
}

// Uses steps of 1000, not 1024. Sizes below 1000 return early, which is why the unit index is at
// least 0 after the loop.
QString formatBytes(std::int64_t bytes) {
    if (bytes < 1000) return QStringLiteral("%1 B").arg(bytes);
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The limit is 999.5 and not 1000 so that rounding cannot show "1000 kB": 999,600 bytes is
    // 999.6 kB, goes one step further and reads "1.00 MB". TB is the last unit, whatever the size.
    while (value >= 999.5 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    // About three digits are shown, and the limits allow for rounding: 9.996 gets one decimal and
    // reads "10.0", not "10.00".
    const int decimals = value < 9.995 ? 2 : (value < 99.95 ? 1 : 0);
    // Digits in the chosen language's form: "1.50 MB" in English, "1,50 MB" in German.
    return QStringLiteral("%1 %2").arg(QLocale().toString(value, 'f', decimals),
                                       QLatin1String(units[unit]));
}

RunningFlows::RunningFlows(QObject* parent) : QObject(parent) {
    _pool.setMaxThreadCount(kMaxFlowThreads);
    // With one thread, saves and the load in restorePaused() run one after the other in the order
    // they were asked for, so an older list cannot overwrite a newer one.
    _savePool.setMaxThreadCount(1);
}

RunningFlows::~RunningFlows() {
    cancelAll();
    // The flows post to this object: they must be over before it goes.
    _pool.waitForDone();
    // Saves still queued are finished here, so the last state of the paused list reaches the disk.
    _savePool.waitForDone();
}

QFuture<void> RunningFlows::install(const CatalogApp& app, std::optional<std::string> token) {
    return _startWithApp(FlowKind::Install, app, std::move(token));
}

QFuture<void> RunningFlows::update(const CatalogApp& app, std::optional<std::string> token) {
    return _startWithApp(FlowKind::Update, app, std::move(token));
}

QFuture<void> RunningFlows::_startWithApp(FlowKind kind, const CatalogApp& app,
                                          std::optional<std::string> token) {
    FlowRecord record;
    record.kind = kind;
    record.appId = QString::fromStdString(app.id);
    record.appName = QString::fromStdString(app.name);
    // The whole catalog entry and the token stay in the record, so a retry or a resume in the same
    // run starts without asking the server's catalog again.
    record.app = app;
    record.token = std::move(token);
    return _start(std::move(record));
}

// Uninstall, rollback and move work from the id and the name. Their record.app stays empty, which
// starts no catalog lookup because only installs and updates do one.
QFuture<void> RunningFlows::uninstall(const QString& appId, const QString& displayName) {
    FlowRecord record;
    record.kind = FlowKind::Uninstall;
    record.appId = appId;
    record.appName = displayName;
    return _start(std::move(record));
}

QFuture<void> RunningFlows::rollback(const QString& appId, const QString& displayName) {
    FlowRecord record;
    record.kind = FlowKind::Rollback;
    record.appId = appId;
    record.appName = displayName;
    return _start(std::move(record));
}

QFuture<void> RunningFlows::move(const QString& appId, const QString& displayName,
                                 const QString& targetRoot) {
    FlowRecord record;
    record.kind = FlowKind::Move;
    record.appId = appId;
    record.appName = displayName;
    record.moveTarget = targetRoot;
    return _start(std::move(record));
}

// Takes the failure off the list and starts its record again with the same app, token or move
// target. A serial that is not in the list does nothing and gives a finished future.
QFuture<void> RunningFlows::retry(quint64 serial) {
    for (qsizetype i = 0; i < _failures.size(); ++i) {
        if (_failures[i].serial != serial) continue;
        FlowRecord record = _failures.takeAt(i);
        record.error.clear();
        record.nextStep.clear();
        record.started = false;
        record.progress = {};
        return _start(std::move(record));
    }
    return QtFuture::makeReadyFuture();
}

namespace {

// The app of a download paused in an earlier run, as the server's catalog has it now, and the
// token to fetch it with: neither is kept across a restart.
void lookUpPausedApp(CatalogApp& app, std::optional<std::string>& token, const QString& appId,
                     const QString& appName) {
    StateService states;
    const AppState state = states.load();
    // The login is read afresh, as the token of the earlier run was not saved with the download.
    token = state.auth.jwt;
    const CatalogResponse catalog =
        ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(token);
    for (const CatalogApp& offered : catalog.apps) {
        if (QString::fromStdString(offered.id) == appId) {
            app = offered;
            return;
        }
    }
    // Thrown on the flow's thread, so the resume ends as a failed flow with this text. The id
    // stands in for a missing name.
    throw InstallException((appName.isEmpty() ? appId : appName).toStdString() +
                           " is no longer offered by the server");
}

}  // namespace

namespace {

// An app's shortcuts follow its flows: made for a new install when the setting asks for them,
// written again when its program or folder may have changed, removed with the app. A shortcut
// that cannot be written does not fail the flow: the app itself is in place.
void followShortcuts(FlowKind kind, const std::string& id, const std::string& name,
                     StateService& states) {
    try {
        ShortcutService shortcuts;
        // An uninstall is handled before the state is read, since it needs only the id and the
        // app's entry may be gone by then.
        if (kind == FlowKind::Uninstall) {
            shortcuts.removeAll(id);
            return;
        }
        const AppState state = states.load();
        const InstalledAppEntry* entry = state.installedApps.find(id);
        if (!entry || !entry->installed) return;
        shortcuts.refresh(id, *entry);
        // Updates, rollbacks and moves stop after the refresh, so they never add a shortcut that
        // the user removed. The settings are read only for an install.
        if (kind != FlowKind::Install || !SettingsService().load().createShortcutsForNewInstalls) {
            return;
        }
        const std::vector<ShortcutPlace> made = shortcuts.placesOf(id);
        for (const ShortcutPlace place : {ShortcutPlace::Desktop, ShortcutPlace::Menu}) {
            // Places that already have a shortcut are passed over; they were dealt with by the
            // refresh above.
            if (std::find(made.begin(), made.end(), place) == made.end()) {
                shortcuts.create(id, *entry, name, place);
            }
        }
    } catch (const std::exception& error) {
        qWarning("Shortcuts of %s not updated: %s", id.c_str(), error.what());
    }
}

}  // namespace

// The first part runs on the caller's thread and has to enter the record in _active and the queue
// before the thread starts, so that its reports and its turn find it. The returned future carries
// the flow's exceptions, and a pause or a cancel is one of them.
QFuture<void> RunningFlows::_start(FlowRecord record) {
    // The serial names this one run, where an app id can come back in a later flow. A retry or
    // resume gets a new one, so late reports of the old run do not touch it.
    record.serial = ++_nextSerial;
    // A new flow of a paused app continues its download: the pause is over.
    if (_paused.removeIf([&](const FlowRecord& other) { return other.appId == record.appId; }) >
        0) {
        _savePaused();
    }
    // Two tokens, because the outcomes differ: a cancel drops the flow, a pause keeps it for a
    // resume. The list entry and the flow's thread share them, so they last as long as either
    // needs them.
    auto cancel = std::make_shared<CancelToken>();
    auto pause = std::make_shared<CancelToken>();
    _active.push_back(Active{record, cancel, {}, pause});
    const quint64 serial = record.serial;
    auto gate = std::make_shared<ReportGate>();
    // Joined here and not on the flow's thread, so the queue follows the order of the calls and
    // not the order in which threads happen to start.
    _queue.join(serial);

    // Runs on a flow thread; this object outlives every flow (see the destructor).
    FlowProgressCallback progress = [this, serial, gate](const FlowProgress& report) {
        // The gate is asked before anything is posted. What passes is copied and handed over with
        // the serial, not a pointer, since the record may be gone when it is delivered.
        if (!gate->pass(report)) return;
        QMetaObject::invokeMethod(
            this, [this, serial, report] { _onProgress(serial, report); }, Qt::QueuedConnection);
    };
    QFuture<void> future = QtConcurrent::run(&_pool, [this, record, cancel, pause, progress] {
        // Only an install's or update's download pauses.
        const bool pausable = record.kind == FlowKind::Install || record.kind == FlowKind::Update;
        const CancelToken* pauseToken = pausable ? pause.get() : nullptr;
        // The wait watches both requests through this one token; the catch below works out which
        // of them ended it.
        const CancelToken waitStop(cancel.get(), pauseToken);
        try {
            _queue.waitTurn(record.serial, &waitStop, [&] {
                progress(FlowProgress{FlowPhase::Waiting, 0, std::nullopt});
            });
        } catch (const OperationCanceled&) {
            // If both were asked for, the cancel wins and the download is not kept as paused.
            if (CancelToken::isCanceled(pauseToken) && !cancel->isCanceled()) {
                throw DownloadPaused();
            }
            throw;
        }
        // Gives up the turn on every way out, exceptions included; otherwise the flows behind it
        // would go on waiting. It is declared before the services, so it is destroyed after them,
        // and the next flow begins only once the shortcuts are done as well.
        struct Leave {
            FlowQueue& queue;
            quint64 serial;
            ~Leave() { queue.leave(serial); }
        } leave{_queue, record.serial};
        // Out of the queue: the screens list it with the running flows now.
        QMetaObject::invokeMethod(
            this, [this, appId = record.appId] { emit changed(appId); }, Qt::QueuedConnection);

        StateService states;
        CatalogApp app = record.app;
        std::optional<std::string> token = record.token;
        // An empty app id marks a download restored from disk, for which only the id, the name and
        // the figures are known.
        if (pausable && app.id.empty()) lookUpPausedApp(app, token, record.appId, record.appName);
        InstallService service(states, token);
        // One limit object is shared by all flows, so it is passed by address. It outlives them
        // because the destructor waits for the pool.
        service.setRateLimit(&_rateLimit);
        LauncherLog::write("Flow started: " + logName(record));
        switch (record.kind) {
            case FlowKind::Install:
                service.installApp(app, progress, cancel.get(), pauseToken);
                break;
            case FlowKind::Update:
                service.updateApp(app, progress, cancel.get(), pauseToken);
                break;
            case FlowKind::Uninstall:
                service.uninstallApp(record.appId.toStdString(), progress, cancel.get(),
                                     record.appName.toStdString());
                break;
            case FlowKind::Rollback:
                RollbackService(states).rollbackApp(record.appId.toStdString(),
                                                    record.appName.toStdString(), progress,
                                                    cancel.get());
                break;
            case FlowKind::Move:
                MoveService(states).moveApp(record.appId.toStdString(),
                                            record.moveTarget.toStdString(),
                                            record.appName.toStdString(), progress, cancel.get());
                break;
        }
        // Reached only when the service has returned without an exception, so a failed, paused or
        // canceled flow leaves the shortcuts alone.
        followShortcuts(record.kind, record.appId.toStdString(),
                        app.name.empty() ? record.appName.toStdString() : app.name, states);
    });
    whenDone(
        this, future,
        [this, serial, name = logName(record)] {
            LauncherLog::write("Flow finished: " + name);
            _onEnded(serial, {}, {}, false);
        },
        [this, serial, name = logName(record)](const std::exception& error) {
            LauncherLog::write(
                std::string(dynamic_cast<const DownloadPaused*>(&error)      ? "Flow paused: "
                            : dynamic_cast<const OperationCanceled*>(&error) ? "Flow canceled: "
                                                                             : "Flow failed: ") +
                name + ": " + error.what());
            // A pause arrives as an exception but is no failure: _onPaused() keeps the record,
            // where _onEnded() would drop it or list it among the failures.
            if (dynamic_cast<const DownloadPaused*>(&error)) {
                _onPaused(serial);
                return;
            }
            const bool canceled = dynamic_cast<const OperationCanceled*>(&error) != nullptr;
            _onEnded(serial, QString::fromUtf8(error.what()), nextStepFor(error), canceled);
        });
    emit changed(record.appId);
    return future;
}

// Gives null once the flow has ended. Use the pointer at once, since starting or ending a flow
// changes the list it points into.
RunningFlows::Active* RunningFlows::_find(quint64 serial) {
    for (Active& active : _active) {
        if (active.record.serial == serial) return &active;
    }
    return nullptr;
}

void RunningFlows::_onProgress(quint64 serial, const FlowProgress& progress) {
    Active* active = _find(serial);
    // A report can still be in the event queue when its flow has ended; it is then ignored.
    if (!active) return;
    FlowRecord& record = active->record;
    if (!record.started) active->rate = {};
    record.started = true;
    record.progress = progress;
    // The rate has to take the report before the two figures are read from it.
    active->rate.take(progress);
    record.bytesPerSecond = active->rate.bytesPerSecond();
    record.secondsLeft = active->rate.secondsLeft();
    emit changed(record.appId);
}

// An empty error means success. A failure goes to _failures for retry(), while a canceled flow
// leaves nothing behind. The loop returns after the erase because the iterator is no longer valid.
void RunningFlows::_onEnded(quint64 serial, const QString& error, const QString& nextStep,
                            bool canceled) {
    for (auto it = _active.begin(); it != _active.end(); ++it) {
        if (it->record.serial != serial) continue;
        FlowRecord record = it->record;
        _active.erase(it);
        if (!error.isEmpty() && !canceled) {
            record.error = error;
            record.nextStep = nextStep;
            _failures.push_back(record);
        }
        // Sent after the lists are updated, so a receiver already finds the flow gone from the
        // active ones and a failure in its list.
        emit ended(record, canceled);
        // A later success of the same app makes an older failure moot.
        if (error.isEmpty()) {
            // Only failures of the same kind go: a successful update clears the app's failed
            // updates but not a failed move.
            _failures.removeIf([&](const FlowRecord& failed) {
                return failed.appId == record.appId && failed.kind == record.kind;
            });
        }
        emit changed(record.appId);
        return;
    }
}

// Turns the active record into a resting one that the screens can go on showing: no speed, no open
// request, and the phase set to Downloading so that its figures appear.
void RunningFlows::_onPaused(quint64 serial) {
    for (auto it = _active.begin(); it != _active.end(); ++it) {
        if (it->record.serial != serial) continue;
        FlowRecord record = it->record;
        _active.erase(it);
        record.paused = true;
        record.pauseRequested = false;
        record.bytesPerSecond.reset();
        record.secondsLeft.reset();
        if (!record.started || record.progress.phase != FlowPhase::Downloading) {
            // Paused while waiting: what it has of the file is what an earlier run left.
            record.progress.phase = FlowPhase::Downloading;
        }
        // percent() and figuresText() show nothing for a record that has not started, so one
        // paused in the queue is marked as started too.
        record.started = true;
        _paused.removeIf([&](const FlowRecord& other) { return other.appId == record.appId; });
        // Flows stop in any order, so the place comes from the number given when the pause was
        // asked for: if number 2 stops before number 1, number 1 is still put in front of it.
        // Records restored from disk have no number, count as 0 and stay ahead.
        const quint64 order = _pauseOrder.value(serial);
        qsizetype place = _paused.size();
        while (place > 0 && _pauseOrder.value(_paused[place - 1].serial) > order) --place;
        _paused.insert(place, record);
        _savePaused();
        emit changed(record.appId);
        return;
    }
}

// Builds the list on the caller's thread and gives the task its own copy, so the save thread never
// reads _paused while it changes.
void RunningFlows::_savePaused() {
    std::vector<PausedDownload> list;
    for (const FlowRecord& record : _paused) {
        list.push_back(PausedDownload{record.kind == FlowKind::Update, record.appId.toStdString(),
                                      record.appName.toStdString(), record.progress.received,
                                      record.progress.total});
    }
    // One write after the other, each of the whole list as it was then.
    _savePool.start([list] {
        try {
            PausedDownloads().save(list);
        } catch (const std::exception& error) {
            // The failure is only logged: the list in memory still works for this run, but the
            // file may not match it after a restart.
            qWarning("Cannot keep the list of paused downloads: %s", error.what());
        }
    });
}

// Only asks for the pause. The record stays in _active as "Pausing…" until the thread has stopped
// and _onPaused() moves it.
void RunningFlows::pause(const QString& appId) {
    for (Active& active : _active) {
        if (active.record.appId != appId || !active.record.canPause()) continue;
        _pauseOrder.insert(active.record.serial, ++_nextPauseOrder);
        active.pause->cancel();
        active.record.pauseRequested = true;
        emit changed(appId);
    }
}

void RunningFlows::pauseAll() {
    // The ids are collected and announced after the loop, so a receiver that starts or cancels a
    // flow does so when _active is no longer being walked.
    QList<QString> paused;
    // In the order the screens list them: the running flow, then the queue.
    for (const FlowRecord& listed : active()) {
        // Numbered in a pass of its own, because _active keeps the order of starting while the
        // user may have rearranged the queue.
        if (listed.canPause()) _pauseOrder.insert(listed.serial, ++_nextPauseOrder);
    }
    for (Active& active : _active) {
        if (!active.record.canPause()) continue;
        active.pause->cancel();
        active.record.pauseRequested = true;
        paused.push_back(active.record.appId);
    }
    for (const QString& appId : paused) emit changed(appId);
}

// Starts a new flow from the kept record. The order number goes with the old serial, and the
// progress is cleared until the new flow reports. An app without a paused download gives a
// finished future.
QFuture<void> RunningFlows::resume(const QString& appId) {
    for (qsizetype i = 0; i < _paused.size(); ++i) {
        if (_paused[i].appId != appId) continue;
        FlowRecord record = _paused.takeAt(i);
        _pauseOrder.remove(record.serial);
        record.paused = false;
        record.started = false;
        record.progress = {};
        _savePaused();
        return _start(std::move(record));
    }
    return QtFuture::makeReadyFuture();
}

void RunningFlows::resumeAll() {
    // A copy, since each resume takes its record out of _paused. The flows join the queue in the
    // order of the list.
    const QList<FlowRecord> paused = _paused;
    for (const FlowRecord& record : paused) resume(record.appId);
}

std::optional<FlowRecord> RunningFlows::pausedFor(const QString& appId) const {
    for (const FlowRecord& record : _paused) {
        if (record.appId == appId) return record;
    }
    return std::nullopt;
}

bool RunningFlows::showsProgress(const QString& appId) const {
    return activeFor(appId).has_value() || pausedFor(appId).has_value();
}

bool RunningFlows::hasPausable() const {
    return std::any_of(_active.begin(), _active.end(),
                       [](const Active& active) { return active.record.canPause(); });
}

// Loads on the save pool, so the read cannot overlap a write of the same file. The future it
// returns is its own and finishes only when the records are in _paused, not already when the file
// has been read. A failed load finishes it too, so a caller is not left waiting.
QFuture<void> RunningFlows::restorePaused() {
    auto loaded = QtConcurrent::run(&_savePool, [] { return PausedDownloads().load(); });
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenDone(
        this, loaded,
        [this, done](const std::vector<PausedDownload>& list) {
            for (const PausedDownload& download : list) {
                const QString appId = QString::fromStdString(download.appId);
                // The user may have started the app while the file was being read; that flow wins.
                // The same test drops a second entry for one app.
                if (activeFor(appId) || pausedFor(appId)) continue;
                FlowRecord record;
                record.serial = ++_nextSerial;
                record.kind = download.update ? FlowKind::Update : FlowKind::Install;
                record.appId = appId;
                record.appName = QString::fromStdString(download.appName);
                record.started = true;
                record.paused = true;
                // Only the figures for display are restored. record.app stays empty, which makes a
                // later resume look the app up in the catalog.
                record.progress =
                    FlowProgress{FlowPhase::Downloading, download.received, download.total};
                _paused.push_back(record);
                emit changed(appId);
            }
            done->finish();
        },
        [done](const std::exception&) { done->finish(); });
    return done->future();
}

// -1 is one place nearer the front. The queue decides whether the move can be made, and only then
// do the screens hear of it, as active() lists waiting flows in the queue's order.
bool RunningFlows::moveUp(quint64 serial) {
    if (!_queue.move(serial, -1)) return false;
    if (Active* active = _find(serial)) emit changed(active->record.appId);
    return true;
}

bool RunningFlows::moveDown(quint64 serial) {
    if (!_queue.move(serial, 1)) return false;
    if (Active* active = _find(serial)) emit changed(active->record.appId);
    return true;
}

bool RunningFlows::startNext(quint64 serial) {
    if (!_queue.moveToFront(serial)) return false;
    if (Active* active = _find(serial)) emit changed(active->record.appId);
    return true;
}

void RunningFlows::cancel(const QString& appId) {
    // A paused download is given up: it leaves the list; its partial file stays, as a
    // canceled download's does, for a later install of the app.
    if (_paused.removeIf([&](const FlowRecord& record) { return record.appId == appId; }) > 0) {
        _savePaused();
        emit changed(appId);
    }
    // Goes through the whole list, since an app can have more than one flow. The records stay
    // until their threads stop and _onEnded() removes them.
    for (Active& active : _active) {
        if (active.record.appId != appId) continue;
        // Past this point the flow finishes rather than leave a half-moved folder.
        if (active.record.started && active.record.progress.phase == FlowPhase::Finishing) continue;
        active.cancel->cancel();
        active.record.cancelRequested = true;
        emit changed(appId);
    }
}

QFuture<void> RunningFlows::recoverAtStart() {
    // Kept as a member so that cancelAll() can reach it. The task holds its own share of the token
    // and works without a record in _active, but it runs in the flow pool, so waitForAll() and the
    // destructor wait for it.
    _recoveryCancel = std::make_shared<CancelToken>();
    return QtConcurrent::run(&_pool, [cancel = _recoveryCancel] {
        try {
            StateService states;
            const FlowRecovery::Outcome outcome =
                FlowRecovery::recoverAtStart(states, cancel.get());
            for (const std::string& folder : outcome.restored) {
                qInfo("Restored %s, left aside by an update that did not finish", folder.c_str());
            }
        } catch (const OperationCanceled&) {
        } catch (const std::exception& error) {
            qWarning("Repair of an unfinished flow failed: %s", error.what());
        }
    });
}

void RunningFlows::cancelAll() {
    if (_recoveryCancel) _recoveryCancel->cancel();
    // Goes by the last phase reported: with a pause asked for, a flow still downloading is left to
    // stop by itself, but one that has reached Checking is canceled. Unlike cancel(), this also
    // sets the token of a flow in its Finishing phase.
    for (Active& active : _active) {
        // A paused flow stops anyway, keeping its download: canceling it would drop the pause.
        if (active.record.pauseRequested && !active.record.cancelRequested &&
            (!active.record.started || active.record.progress.phase == FlowPhase::Waiting ||
             active.record.progress.phase == FlowPhase::Downloading ||
             active.record.progress.phase == FlowPhase::Retrying)) {
            continue;
        }
        active.cancel->cancel();
        active.record.cancelRequested = true;
    }
}

// Keeps the event loop turning while it waits, because progress and outcomes are delivered as
// events. Slots can therefore run inside this call. Returns false if flows are still running when
// the limit is up.
bool RunningFlows::waitForAll(std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (_pool.activeThreadCount() > 0) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        _pool.waitForDone(20);
    }
    // One last round for results posted just before the last thread ended, such as a pause that
    // still has to enter the list and be saved.
    QCoreApplication::processEvents();
    return true;
}

std::optional<FlowRecord> RunningFlows::activeFor(const QString& appId) const {
    for (const Active& active : _active) {
        if (active.record.appId == appId) return active.record;
    }
    return std::nullopt;
}

// Running flows come first in the order they were started, then the waiting ones in queue order.
// With A running and C moved ahead of B, the result is A, C, B.
QList<FlowRecord> RunningFlows::active() const {
    // Read once for both loops: a flow that gets its turn in between would otherwise be listed
    // twice or not at all.
    const std::vector<quint64> waiting = _queue.waiting();
    QList<FlowRecord> records;
    for (const Active& active : _active) {
        if (std::find(waiting.begin(), waiting.end(), active.record.serial) == waiting.end()) {
            records.push_back(active.record);
        }
    }
    for (const quint64 serial : waiting) {
        for (const Active& active : _active) {
            if (active.record.serial != serial) continue;
            records.push_back(active.record);
            // Set on the copy only; the record in _active does not carry it.
            records.back().queued = true;
        }
    }
    return records;
}

// Names the flow that was started first among the active ones, or an install if there is none. The
// article follows the first letter of the translated word: "An update", "A move".
QString RunningFlows::quitQuestion() const {
    const FlowKind kind = _active.empty() ? FlowKind::Install : _active.front().record.kind;
    const QString noun = kindNoun(kind);
    const bool vowel = noun.startsWith(QLatin1Char('i')) || noun.startsWith(QLatin1Char('u'));
    return QCoreApplication::translate("RunningFlows", "%1 %2 is running. Quit anyway?")
        .arg(vowel ? QCoreApplication::translate("RunningFlows", "An")
                   : QCoreApplication::translate("RunningFlows", "A"),
             noun);
}
