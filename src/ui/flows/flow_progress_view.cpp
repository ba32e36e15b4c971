#include "flows/flow_progress_view.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

FlowProgressView::FlowProgressView(RunningFlows* flows, const QString& appId, QWidget* parent)
    : QWidget(parent), _flows(flows), _appId(appId) {
    _phase = new QLabel(this);
    _figures = new QLabel(this);
    dimLauncherText(_figures);
    _bar = makeLauncherProgressBar(launcher_theme::kBlue, this);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setStyleSheet(launcherRedOutlinedStyle());
    _cancel->setCursor(Qt::PointingHandCursor);
    connect(_cancel, &QPushButton::clicked, this, [this] { _flows->cancel(_appId); });

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* labels = new QHBoxLayout;
    labels->addWidget(_phase);
    labels->addStretch(1);
    labels->addWidget(_figures);
    text->addLayout(labels);
    text->addWidget(_bar);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(text, 1);
    row->addWidget(_cancel);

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
        _phase->clear();
        _figures->clear();
        _bar->setRange(0, 100);
        _bar->setValue(0);
        _cancel->setEnabled(false);
        return;
    }
    const QString phase = record->phaseText();
    if (_phase->text() != phase) {
        _phase->setText(phase);
        QAccessibleEvent event(_phase, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    _figures->setText(record->figuresText());
    if (const auto percent = record->percent()) {
        _bar->setRange(0, 100);
        _bar->setValue(*percent);
        _bar->setAccessibleName(QStringLiteral("%1 %").arg(*percent));
    } else {
        _bar->setRange(0, 0);  // indeterminate: the size is not known
        _bar->setAccessibleName(phase);
    }
    const bool finishing = record->started && record->progress.phase == FlowPhase::Finishing;
    _cancel->setEnabled(!record->cancelRequested && !finishing);
}
