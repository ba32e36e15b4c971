#include "flows/running_flows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent>

#include <cmath>
#include <mutex>

#include "flows/next_step.h"
#include "services/flow_recovery.h"
#include "services/install_service.h"
#include "services/move_service.h"
#include "services/rollback_service.h"
#include "services/state_service.h"
#include "when_done.h"

namespace {

// Download reports reach the UI thread at most this often; phase changes always do.
constexpr auto kReportInterval = std::chrono::milliseconds(100);
// Each waiting flow holds a thread while it waits its turn.
constexpr int kMaxFlowThreads = 16;

QString kindNoun(FlowKind kind) {
    switch (kind) {
        case FlowKind::Install:
            return QStringLiteral("install");
        case FlowKind::Update:
            return QStringLiteral("update");
        case FlowKind::Uninstall:
            return QStringLiteral("uninstall");
        case FlowKind::Rollback:
            return QStringLiteral("roll back");
        case FlowKind::Move:
            return QStringLiteral("move");
    }
    return {};
}

QString formatDuration(qint64 seconds) {
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600) return QStringLiteral("%1 min").arg((seconds + 30) / 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

// Thins out download reports on the flow's thread, so a fast download cannot flood the UI
// thread's queue; the first report of each phase and the last bytes always pass.
class ReportGate {
public:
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
    std::optional<FlowPhase> _phase;
    std::chrono::steady_clock::time_point _last;
};

}  // namespace

bool isTransfer(FlowPhase phase) {
    return phase == FlowPhase::Downloading || phase == FlowPhase::Copying;
}

QString FlowRecord::phaseText() const {
    if (cancelRequested) return QStringLiteral("Canceling…");
    if (!started) return QStringLiteral("Starting…");
    switch (progress.phase) {
        case FlowPhase::Waiting:
            return QStringLiteral("Waiting for another install…");
        case FlowPhase::Downloading:
            return QStringLiteral("Downloading");
        case FlowPhase::Retrying:
            return retryingLine(progress);
        case FlowPhase::Checking:
            return QStringLiteral("Checking");
        case FlowPhase::Unpacking:
            return QStringLiteral("Unpacking");
        case FlowPhase::Finishing:
            if (kind == FlowKind::Uninstall) return QStringLiteral("Uninstalling");
            if (kind == FlowKind::Rollback) return QStringLiteral("Rolling back");
            return QStringLiteral("Finishing");
        case FlowPhase::Copying:
            return QStringLiteral("Copying");
    }
    return {};
}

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

std::optional<int> downloadPercent(const FlowProgress& progress) {
    if (!progress.total || *progress.total <= 0) return std::nullopt;
    const double share = static_cast<double>(progress.received) / *progress.total;
    return static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
}

QString downloadFigures(const FlowProgress& progress, std::optional<double> bytesPerSecond,
                        std::optional<qint64> secondsLeft) {
    const bool downloading = isTransfer(progress.phase) || progress.phase == FlowPhase::Retrying;
    if (!downloading) return {};
    QStringList parts;
    if (const auto share = downloadPercent(progress)) parts << QStringLiteral("%1 %").arg(*share);
    if (progress.total) {
        parts << QStringLiteral("%1 of %2")
                     .arg(formatBytes(progress.received), formatBytes(*progress.total));
    } else {
        parts << formatBytes(progress.received);
    }
    if (bytesPerSecond) {
        parts << formatBytes(static_cast<std::int64_t>(*bytesPerSecond)) + QStringLiteral("/s");
    }
    if (secondsLeft) parts << formatDuration(*secondsLeft) + QStringLiteral(" left");
    return parts.join(QStringLiteral(" · "));
}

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
    if (seconds < 0.25) return;
    const double rate = (progress.received - _sampledBytes) / seconds;
    // A smoothed rate: steady figures rather than jumps between two reports.
    _bytesPerSecond = _bytesPerSecond ? 0.7 * *_bytesPerSecond + 0.3 * rate : rate;
    _sampledAt = now;
    _sampledBytes = progress.received;
    if (progress.total && *_bytesPerSecond > 0) {
        const double left = (*progress.total - progress.received) / *_bytesPerSecond;
        _secondsLeft = static_cast<qint64>(std::ceil(std::max(0.0, left)));
    }
}

QString retryingLine(const FlowProgress& progress) {
    QString line = QString::fromStdString(retryingText(progress));
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    return line;
}

QString formatBytes(std::int64_t bytes) {
    if (bytes < 1000) return QStringLiteral("%1 B").arg(bytes);
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 999.5 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = value < 9.995 ? 2 : (value < 99.95 ? 1 : 0);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

RunningFlows::RunningFlows(QObject* parent) : QObject(parent) {
    _pool.setMaxThreadCount(kMaxFlowThreads);
}

RunningFlows::~RunningFlows() {
    cancelAll();
    // The flows post to this object: they must be over before it goes.
    _pool.waitForDone();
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
    record.app = app;
    record.token = std::move(token);
    return _start(std::move(record));
}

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

QFuture<void> RunningFlows::_start(FlowRecord record) {
    record.serial = ++_nextSerial;
    auto cancel = std::make_shared<CancelToken>();
    _active.push_back(Active{record, cancel, {}});
    const quint64 serial = record.serial;
    auto gate = std::make_shared<ReportGate>();

    // Runs on a flow thread; this object outlives every flow (see the destructor).
    FlowProgressCallback progress = [this, serial, gate](const FlowProgress& report) {
        if (!gate->pass(report)) return;
        QMetaObject::invokeMethod(
            this, [this, serial, report] { _onProgress(serial, report); }, Qt::QueuedConnection);
    };
    QFuture<void> future = QtConcurrent::run(&_pool, [record, cancel, progress] {
        StateService states;
        InstallService service(states, record.token);
        switch (record.kind) {
            case FlowKind::Install:
                service.installApp(record.app, progress, cancel.get());
                break;
            case FlowKind::Update:
                service.updateApp(record.app, progress, cancel.get());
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
    });
    whenDone(
        this, future, [this, serial] { _onEnded(serial, {}, {}, false); },
        [this, serial](const std::exception& error) {
            const bool canceled = dynamic_cast<const OperationCanceled*>(&error) != nullptr;
            _onEnded(serial, QString::fromUtf8(error.what()), nextStepFor(error), canceled);
        });
    emit changed(record.appId);
    return future;
}

RunningFlows::Active* RunningFlows::_find(quint64 serial) {
    for (Active& active : _active) {
        if (active.record.serial == serial) return &active;
    }
    return nullptr;
}

void RunningFlows::_onProgress(quint64 serial, const FlowProgress& progress) {
    Active* active = _find(serial);
    if (!active) return;
    FlowRecord& record = active->record;
    if (!record.started) active->rate = {};
    record.started = true;
    record.progress = progress;
    active->rate.take(progress);
    record.bytesPerSecond = active->rate.bytesPerSecond();
    record.secondsLeft = active->rate.secondsLeft();
    emit changed(record.appId);
}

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
        // A later success of the same app makes an older failure moot.
        if (error.isEmpty()) {
            _failures.removeIf([&](const FlowRecord& failed) {
                return failed.appId == record.appId && failed.kind == record.kind;
            });
        }
        emit changed(record.appId);
        return;
    }
}

void RunningFlows::cancel(const QString& appId) {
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
    for (Active& active : _active) {
        active.cancel->cancel();
        active.record.cancelRequested = true;
    }
}

bool RunningFlows::waitForAll(std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (_pool.activeThreadCount() > 0) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        _pool.waitForDone(20);
    }
    QCoreApplication::processEvents();
    return true;
}

std::optional<FlowRecord> RunningFlows::activeFor(const QString& appId) const {
    for (const Active& active : _active) {
        if (active.record.appId == appId) return active.record;
    }
    return std::nullopt;
}

QList<FlowRecord> RunningFlows::active() const {
    QList<FlowRecord> records;
    for (const Active& active : _active) records.push_back(active.record);
    return records;
}

QString RunningFlows::quitQuestion() const {
    const FlowKind kind = _active.empty() ? FlowKind::Install : _active.front().record.kind;
    const QString noun = kindNoun(kind);
    const bool vowel = noun.startsWith(QLatin1Char('i')) || noun.startsWith(QLatin1Char('u'));
    return QStringLiteral("%1 %2 is running. Quit anyway?")
        .arg(vowel ? QStringLiteral("An") : QStringLiteral("A"), noun);
}
