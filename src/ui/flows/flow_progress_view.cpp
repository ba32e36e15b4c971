/*
 * Ties a progress panel to one app id: button clicks go to the flows under that id, and a change
 * signal with that id makes the panel read the record again. The connections look _appId up when
 * they run, so setAppId() needs no new ones.
 */
#include "flows/flow_progress_view.h"

#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

FlowProgressView::FlowProgressView(RunningFlows* flows, const QString& appId, QWidget* parent)
    : ProgressPanel(launcher_theme::kBlue, parent), _flows(flows), _appId(appId) {
    connect(this, &ProgressPanel::cancelRequested, this, [this] { _flows->cancel(_appId); });
    connect(this, &ProgressPanel::pauseRequested, this, [this] { _flows->pause(_appId); });
    connect(this, &ProgressPanel::resumeRequested, this, [this] { _flows->resume(_appId); });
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
    // An active flow comes before a paused one, which is looked up only when nothing is active.
    if (!record) {
        const std::optional<FlowRecord> paused = _flows->pausedFor(_appId);
        if (paused) {
            showState(paused->pausedText(), downloadPercent(paused->progress), {}, true,
                      paused->appName);
            offerPause(PauseOffer::Resume);
            return;
        }
        showState({}, 0, {}, false, {});
        offerPause(PauseOffer::None);
        return;
    }
    // Cancel is greyed out in the finishing phase, and also once a cancel has been asked for.
    const bool finishing = record->started && record->progress.phase == FlowPhase::Finishing;
    showState(record->phaseText(), record->percent(), record->figuresText(),
              !record->cancelRequested && !finishing, record->appName);
    offerPause(record->canPause() ? PauseOffer::Pause : PauseOffer::None);
}
