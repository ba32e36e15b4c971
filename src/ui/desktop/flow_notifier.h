#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class NotificationGate;
class RunningFlows;
class UpdateChecker;
struct FlowRecord;

// Turns what happens in the background into desktop notifications: an install or update that
// finished or failed, and updates that the background checks found. Each passes the gate
// first, so nothing is told while the user looks at the window.
class FlowNotifier : public QObject {
    Q_OBJECT
public:
    FlowNotifier(RunningFlows* flows, UpdateChecker* checker, const NotificationGate* gate,
                 QObject* parent = nullptr);

signals:
    // A notification to show: a title, a line of detail, and whether it tells of a failure.
    void notify(const QString& title, const QString& message, bool failure);

private:
    void _flowEnded(const FlowRecord& record, bool canceled);
    void _updatesFound(const QStringList& appNames);

    const NotificationGate* _gate;
};
