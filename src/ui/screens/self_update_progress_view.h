#pragma once

#include <QWidget>

#include "services/flow_progress.h"

class QLabel;
class QProgressBar;

// The progress of the launcher's own update, as the Settings screen shows it under its
// buttons: the phase, a bar (determinate once the package's size is known) and the figures.
class SelfUpdateProgressView : public QWidget {
    Q_OBJECT
public:
    explicit SelfUpdateProgressView(QWidget* parent = nullptr);

    QLabel* phaseLabel() const { return _phase; }
    QLabel* figuresLabel() const { return _figures; }
    QProgressBar* bar() const { return _bar; }

    // Back to the state before the run's first report.
    void reset();
    void showProgress(const FlowProgress& progress);

private:
    void _setPhase(const QString& text);

    QLabel* _phase;
    QProgressBar* _bar;
    QLabel* _figures;
};
