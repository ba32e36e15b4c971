/*
 * Turns two signals, the end of a flow and the finds of the update checker, into one notify signal
 * and leaves the showing to its receiver. Both slots ask the gate at the moment their signal
 * arrives. A message held back then is dropped, not kept for later.
 */
#include "desktop/flow_notifier.h"

#include "desktop/notification_gate.h"
#include "flows/running_flows.h"
#include "flows/update_checker.h"

FlowNotifier::FlowNotifier(RunningFlows* flows, UpdateChecker* checker,
                           const NotificationGate* gate, QObject* parent)
    : QObject(parent), _gate(gate) {
    connect(flows, &RunningFlows::ended, this, &FlowNotifier::_flowEnded);
    // Without a checker the notifier still reports how flows end.
    if (checker)
        connect(checker, &UpdateChecker::newUpdatesFound, this, &FlowNotifier::_updatesFound);
}

void FlowNotifier::_flowEnded(const FlowRecord& record, bool canceled) {
    // The user stopped it: nothing to tell. Uninstalls, moves and roll backs are the user's
    // own clicks and end while they wait for them.
    if (canceled || !_gate->allows()) return;
    const bool install = record.kind == FlowKind::Install;
    if (!install && record.kind != FlowKind::Update) return;
    const QString name = record.appName.isEmpty() ? record.appId : record.appName;
    const QString version = QString::fromStdString(record.app.latest.version);
    // The error text alone tells failure from success, so it is tested before either success
    // message.
    if (!record.error.isEmpty()) {
        const QString title =
            install ? tr("Install failed: %1").arg(name) : tr("Update failed: %1").arg(name);
        emit notify(title, record.error, true);
        return;
    }
    if (install) {
        emit notify(tr("Installed: %1").arg(name),
                    version.isEmpty() ? QString() : tr("Version %1").arg(version), false);
    } else {
        emit notify(tr("Updated: %1").arg(name),
                    version.isEmpty() ? QString() : tr("Now at version %1").arg(version), false);
    }
}

void FlowNotifier::_updatesFound(const QStringList& appNames) {
    if (appNames.isEmpty() || !_gate->allows()) return;
    // One name gives "1 update available"; three give "3 updates available", with the names joined
    // by commas beneath.
    const QString title = appNames.size() == 1 ? tr("1 update available")
                                               : tr("%1 updates available").arg(appNames.size());
    emit notify(title, appNames.join(QStringLiteral(", ")), false);
}
