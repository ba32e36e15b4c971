/*
 * Shows how far the launcher's own update has come, as a phase text, figures and a bar.
 * showProgress turns each report into one of three looks: busy while the run waits or the size is
 * unknown, a percentage during the download, and a full bar in the later phases. reset gives the
 * look before the first report. The bar's accessible name follows what it shows: the percentage if
 * there is one, else the phase.
 */
#include "screens/self_update_progress_view.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

namespace {

QString phaseText(const FlowProgress& progress) {
    switch (progress.phase) {
        case FlowPhase::Waiting:
            // Leaves the switch for the waiting text below, which also serves a value that matches
            // no case.
            break;
        case FlowPhase::Downloading:
            return QStringLiteral("Downloading update");
        case FlowPhase::Retrying:
            return retryingLine(progress);
        case FlowPhase::Checking:
            return QStringLiteral("Checking update");
        case FlowPhase::Unpacking:
            return QStringLiteral("Unpacking update");
        case FlowPhase::Finishing:
            return QStringLiteral("Starting the updater…");
    }
    return QStringLiteral("Waiting for an install to finish…");
}

std::optional<int> percentOf(const FlowProgress& progress) {
    // A missing, zero or negative total gives no percentage, which also rules out a division by
    // zero.
    if (!progress.total || *progress.total <= 0) return std::nullopt;
    const double share = static_cast<double>(progress.received) / *progress.total;
    // Cut off, not rounded: 199 of 200 bytes is 0.995 and gives 99, so 100 waits for the last
    // byte. The clamp makes 250 of 200 give 100 instead of 125.
    return static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
}

}  // namespace

SelfUpdateProgressView::SelfUpdateProgressView(QWidget* parent) : QWidget(parent) {
    _phase = new QLabel(this);
    _phase->setTextFormat(Qt::PlainText);
    _figures = new QLabel(this);
    _figures->setTextFormat(Qt::PlainText);
    dimLauncherText(_figures);
    _bar = makeLauncherProgressBar(launcher_theme::kAccent, this);

    auto* labels = new QHBoxLayout;
    labels->addWidget(_phase);
    labels->addStretch(1);
    labels->addWidget(_figures);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(labels);
    column->addWidget(_bar);
    reset();
}

void SelfUpdateProgressView::reset() {
    _setPhase(QStringLiteral("Preparing update…"));
    _figures->clear();
    _bar->setRange(0, 0);  // busy until the size is known
    _bar->setAccessibleName(_phase->text());
}

void SelfUpdateProgressView::showProgress(const FlowProgress& progress) {
    _setPhase(phaseText(progress));
    if (progress.phase == FlowPhase::Waiting) {
        _figures->clear();
        _bar->setRange(0, 0);
        _bar->setAccessibleName(_phase->text());
        return;
    }
    if (progress.phase != FlowPhase::Downloading && progress.phase != FlowPhase::Retrying) {
        // Past the download the whole package is there.
        _figures->clear();
        _bar->setRange(0, 100);
        _bar->setValue(100);
        _bar->setAccessibleName(_phase->text());
        return;
    }
    const std::optional<int> percent = percentOf(progress);
    if (percent) {
        _figures->setText(QStringLiteral("%1 % · %2 of %3")
                              .arg(*percent)
                              .arg(formatBytes(progress.received), formatBytes(*progress.total)));
        _bar->setRange(0, 100);
        _bar->setValue(*percent);
        _bar->setAccessibleName(QStringLiteral("%1 %").arg(*percent));
    } else {
        _figures->setText(formatBytes(progress.received));
        _bar->setRange(0, 0);
        _bar->setAccessibleName(_phase->text());
    }
}

void SelfUpdateProgressView::_setPhase(const QString& text) {
    // Reports repeat the same phase many times; without this return a screen reader would be told
    // of a name change on each one.
    if (_phase->text() == text) return;
    _phase->setText(text);
    QAccessibleEvent event(_phase, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
