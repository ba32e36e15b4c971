#pragma once

#include "flows/progress_panel.h"

class RunningFlows;

// The live progress of one app's running flow, as cards and rows show it: the phase, a bar
// (determinate once the size is known), the figures, "Pause" while the download can pause, and
// a "Cancel" button. A paused download shows "Paused – 120 MB of 310 MB" with "Resume" (Cancel
// then drops it from the paused list). Follows the app-wide record; shows nothing while the app
// has neither.
class FlowProgressView : public ProgressPanel {
    Q_OBJECT
public:
    FlowProgressView(RunningFlows* flows, const QString& appId, QWidget* parent = nullptr);

    const QString& appId() const { return _appId; }
    // Follows another app (a recycled card shows another app).
    void setAppId(const QString& appId);

    // Shows the app's flow as the record now has it.
    void refresh();

private:
    RunningFlows* _flows;
    QString _appId;
};
