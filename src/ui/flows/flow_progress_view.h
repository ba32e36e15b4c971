#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class RunningFlows;

// The live progress of one app's running flow, as cards and rows show it: the phase, a bar
// (determinate once the size is known), the figures, and a "Cancel" button. Follows the
// app-wide record; shows nothing while the app has no flow.
class FlowProgressView : public QWidget {
    Q_OBJECT
public:
    FlowProgressView(RunningFlows* flows, const QString& appId, QWidget* parent = nullptr);

    const QString& appId() const { return _appId; }
    // Follows another app (a recycled card shows another app).
    void setAppId(const QString& appId);
    QProgressBar* bar() const { return _bar; }
    QPushButton* cancelButton() const { return _cancel; }
    QLabel* phaseLabel() const { return _phase; }
    QLabel* figuresLabel() const { return _figures; }

    // Shows the app's flow as the record now has it.
    void refresh();

private:
    RunningFlows* _flows;
    QString _appId;
    QLabel* _phase;
    QProgressBar* _bar;
    QLabel* _figures;
    QPushButton* _cancel;
};
