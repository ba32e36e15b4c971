/*
 * Turns the flow record of one app into what the panel shows, again on each change signalled for
 * that app, and passes the panel's Cancel back to the flows.
 */
#include "flows/flow_progress_view.h"

#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

FlowProgressView::FlowProgressView(RunningFlows* flows, const QString& appId, QWidget* parent)
    : ProgressPanel(launcher_theme::kBlue, parent), _flows(flows), _appId(appId) {
    connect(this, &ProgressPanel::cancelRequested, this, [this] { _flows->cancel(_appId); });
    connect(flows, &RunningFlows::changed, this, [this](const QString& changedId) {
        if (changedId == _appId) refresh();
    });
    refresh();
}

void FlowProgressView::setAppId(const QString& appId) {
    _appId = appId;
    refresh();
}

void FlowProgressView::refresh() {
    const std::optional<FlowRecord> record = _flows->activeFor(_appId);
    if (!record) {
        // A percent of 0, not an empty one, which would set the bar moving as indeterminate.
        showState({}, 0, {}, false, {});
        return;
    }
    // Cancel is disabled in the finishing phase and once it was asked for.
    const bool finishing = record->started && record->progress.phase == FlowPhase::Finishing;
    showState(record->phaseText(), record->percent(), record->figuresText(),
              !record->cancelRequested && !finishing, record->appName);
}
