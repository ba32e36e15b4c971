/*
 * Turns the reports of the launcher's own update into the phase line, bar, figures and cancel
 * button of ProgressPanel. Each public method changes the kept fields and then calls _show, which
 * works out the whole display from them.
 */
#include "screens/settings/self_update_progress_view.h"

#include <QCoreApplication>

#include "theme/launcher_theme.h"

namespace {

// Waiting and Copying leave the switch and share the waiting text at the end.
QString phaseText(const FlowProgress& progress) {
    switch (progress.phase) {
        case FlowPhase::Waiting:
            break;
        case FlowPhase::Downloading:
            return QCoreApplication::translate("SelfUpdateProgressView", "Downloading update");
        case FlowPhase::Retrying:
            return retryingLine(progress);
        case FlowPhase::Checking:
            return QCoreApplication::translate("SelfUpdateProgressView", "Checking update");
        case FlowPhase::Unpacking:
            return QCoreApplication::translate("SelfUpdateProgressView", "Unpacking update");
        case FlowPhase::Finishing:
            return QCoreApplication::translate("SelfUpdateProgressView", "Starting the updater…");
        case FlowPhase::Copying:
            break;  // a move's phase, not an update's
    }
    return QCoreApplication::translate("SelfUpdateProgressView",
                                       "Waiting for an install to finish…");
}

QString owner() { return QCoreApplication::translate("SelfUpdateProgressView", "Launcher update"); }

}  // namespace

SelfUpdateProgressView::SelfUpdateProgressView(QWidget* parent)
    : ProgressPanel(launcher_theme::kAccent, parent) {
    reset();
}

void SelfUpdateProgressView::reset() {
    _rate = {};
    _last = {};
    // Only a reset clears this, so reports that still arrive after Cancel keep showing
    // "Canceling…".
    _canceling = false;
    // Busy until the size is known; cancelable from the start.
    _show();
}

void SelfUpdateProgressView::showProgress(const FlowProgress& progress) {
    _last = progress;
    // The rate is fed before drawing, since _show reads speed and time left from it.
    _rate.take(progress);
    _show();
}

void SelfUpdateProgressView::showCanceling() {
    _canceling = true;
    _show();
}

void SelfUpdateProgressView::_show() {
    // A retry is still part of the download: it keeps its percentage and can be canceled.
    const bool downloading =
        _last.phase == FlowPhase::Downloading || _last.phase == FlowPhase::Retrying;
    // Past the download the whole package is there; only the download can be canceled here.
    const std::optional<int> percent = downloading ? downloadPercent(_last) : 100;
    const QString phase = _canceling ? tr("Canceling…") : phaseText(_last);
    // Waiting has no percentage, which overrides the 100 above, but can be canceled. Unpacking
    // shows 100 and cannot.
    showState(phase, _last.phase == FlowPhase::Waiting ? std::nullopt : percent,
              downloadFigures(_last, _rate.bytesPerSecond(), _rate.secondsLeft()),
              (downloading || _last.phase == FlowPhase::Waiting) && !_canceling, owner());
}
