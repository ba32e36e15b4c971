/*
 * Checks an installed app's files and repairs them on command, turning the outcome into lines and
 * an exit code. Both commands load the state, build a RepairService with its token and run the
 * slow part through _run(), which puts it on a pool thread while the caller's event loop watches
 * for an interrupt. The worker fills the plan and the result by reference, and the caller reads
 * them once _run() has returned.
 */
#include "repair_commands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLocale>
#include <QTimer>
#include <QtConcurrent>

#include "cancel_token.h"
#include "flows/running_flows.h"
#include "services/repair_service.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CliRepairCommands", text); }

std::string line(const QString& text) { return text.toStdString() + "\n"; }

// English grouping whatever the system locale: 1234567 becomes 1,234,567.
QString count(std::int64_t value) { return QLocale(QLocale::English).toString(qint64(value)); }

// "All 1,234 files are intact", or what is wrong.
QString summaryOf(const VerifyReport& report) {
    if (report.intact()) {
        return tr("All %1 files are intact").arg(count(report.filesChecked));
    }
    QStringList parts;
    if (!report.missing.empty()) parts << tr("%1 missing").arg(count(std::ssize(report.missing)));
    if (!report.changed.empty()) parts << tr("%1 changed").arg(count(std::ssize(report.changed)));
    if (!report.unreadable.empty()) {
        parts << tr("%1 unreadable").arg(count(std::ssize(report.unreadable)));
    }
    // With 2 missing, 1 changed and broken() listing 3 of 1234 files: "3 of 1,234 files: 2
    // missing, 1 changed".
    return tr("%1 of %2 files: %3")
        .arg(count(std::ssize(report.broken())), count(report.filesChecked), parts.join(", "));
}

}  // namespace

void CliRepairCommands::_run(const std::function<void(const CancelToken&)>& work) {
    CancelToken cancel;
    // The lambda holds work and cancel by reference, so this function must not return before the
    // worker has ended; the wait at the bottom sees to that.
    QFuture<void> future = QtConcurrent::run([&] { work(cancel); });
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (_console.interruptRequested && _console.interruptRequested()) cancel.cancel();
    });
    // The signal is connected before the future is set, so the finish cannot be missed; the check
    // before exec() skips the loop for work that is already done.
    watcher.setFuture(future);
    poll.start();
    if (!future.isFinished()) loop.exec();
    future.waitForFinished();  // rethrows what the work threw
}

CliExit CliRepairCommands::verify(const std::string& id) {
    const AppState state = _states.load();
    RepairService service(_states, state.auth.jwt);
    RepairPlan plan;
    try {
        _run([&](const CancelToken& cancel) { plan = service.check(id, {}, &cancel); });
    } catch (const std::exception& error) {
        _console.err(line(tr("Verify failed: ") + QString::fromUtf8(error.what())));
        return CliExit::Failed;
    }
    for (const std::string& path : plan.report.broken()) _console.out(path + "\n");
    for (const std::string& path : plan.report.extra) {
        _console.err(line(tr("Unexpected file (kept): ") + QString::fromStdString(path)));
    }
    _console.err(line(summaryOf(plan.report)));
    // A check that ran well but found damage also ends as Failed, so the exit code alone tells
    // whether the app is intact.
    return plan.report.intact() ? CliExit::Success : CliExit::Failed;
}

CliExit CliRepairCommands::repair(const std::string& id) {
    const AppState state = _states.load();
    RepairService service(_states, state.auth.jwt);
    service.setRateLimit(&_limit);
    RepairPlan plan;
    RepairResult result;
    try {
        _run([&](const CancelToken& cancel) {
            // Check and repair get the same token, so an interrupt during either one is passed on.
            // The lines below are written from the pool thread while the calling thread is still
            // in its event loop.
            plan = service.check(id, {}, &cancel);
            if (plan.report.intact()) return;
            _console.err(line(summaryOf(plan.report)));
            _console.err(line(tr("Repair (downloads %1)").arg(formatBytes(plan.downloadBytes))));
            result = service.repair(plan, {}, &cancel);
        });
    } catch (const OperationCanceled&) {
        _console.err(line(tr("Repair canceled: ") + QString::fromStdString(id)));
        return CliExit::Failed;
    } catch (const std::exception& error) {
        _console.err(line(tr("Repair failed: ") + QString::fromUtf8(error.what())));
        return CliExit::Failed;
    }
    if (plan.report.intact()) {
        _console.err(line(summaryOf(plan.report)));
    } else {
        if (!result.wholeArchiveReason.empty()) {
            _console.err(line(tr("Downloaded the whole archive: %1")
                                  .arg(QString::fromStdString(result.wholeArchiveReason))));
        }
        const QString name = QString::fromStdString(id);
        _console.out(line(result.filesReplaced == 1
                              ? tr("Repaired: %1 (1 file)").arg(name)
                              : tr("Repaired: %1 (%2 files)")
                                    .arg(name, count(std::int64_t(result.filesReplaced)))));
    }
    _console.out(line(tr("Downloaded: %1 bytes").arg(result.bytesDownloaded)));
    return CliExit::Success;
}
