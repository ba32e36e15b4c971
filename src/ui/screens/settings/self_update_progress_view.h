#pragma once

#include "flows/progress_panel.h"
#include "flows/running_flows.h"
#include "services/flow_progress.h"

// The progress of the launcher's own update, as the Settings screen shows it under its
// buttons: the same view as an app's install (phase, bar, figures with speed and time left,
// and "Cancel", live while the package downloads).
class SelfUpdateProgressView : public ProgressPanel {
    Q_OBJECT
public:
    explicit SelfUpdateProgressView(QWidget* parent = nullptr);

    // Back to the state before the run's first report.
    void reset();
    void showProgress(const FlowProgress& progress);
    // Cancel was pressed: the run stops at its next safe point.
    void showCanceling();

private:
    void _show();

    TransferRate _rate;
    FlowProgress _last;
    bool _canceling = false;
};
