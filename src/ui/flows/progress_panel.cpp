#include "flows/progress_panel.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

ProgressPanel::ProgressPanel(const QColor& barColour, QWidget* parent) : QWidget(parent) {
    _phase = new QLabel(this);
    _phase->setTextFormat(Qt::PlainText);
    _phase->setWordWrap(true);
    _figures = new QLabel(this);
    _figures->setTextFormat(Qt::PlainText);
    _figures->setWordWrap(true);
    dimLauncherText(_figures);
    _bar = makeLauncherProgressBar(barColour, this);
    _cancel = new QPushButton(tr("Cancel"), this);
    _cancel->setStyleSheet(launcherRedOutlinedStyle());
    _cancel->setCursor(Qt::PointingHandCursor);
    connect(_cancel, &QPushButton::clicked, this, &ProgressPanel::cancelRequested);
    _pause = new QPushButton(tr("Pause"), this);
    _pause->setObjectName(QStringLiteral("pauseButton"));
    _pause->setStyleSheet(launcherRaisedStyle());
    _pause->setCursor(Qt::PointingHandCursor);
    _pause->hide();
    connect(_pause, &QPushButton::clicked, this, [this] {
        if (_offer == PauseOffer::Pause) emit pauseRequested();
        if (_offer == PauseOffer::Resume) emit resumeRequested();
    });

    // The phase above the bar and the figures below it, each on the panel's whole width, so
    // that a narrow card still fits them on a line.
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(_phase);
    text->addWidget(_bar);
    text->addWidget(_figures);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(text, 1);
    row->addWidget(_pause);
    row->addWidget(_cancel);
    // Tab goes the way the buttons read: Pause (or Resume), then Cancel.
    setTabOrder(_pause, _cancel);
}

void ProgressPanel::showState(const QString& phase, std::optional<int> percent,
                              const QString& figures, bool cancelable, const QString& owner) {
    // Cancel and the bar name what they belong to: a screen reader reads them on their own.
    if (_cancel->accessibleDescription() != owner) {
        _cancel->setAccessibleDescription(owner);
        _pause->setAccessibleDescription(owner);
        _bar->setAccessibleDescription(owner);
    }
    if (_phase->text() != phase) {
        _phase->setText(phase);
        QAccessibleEvent event(_phase, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (_figures->text() != figures) _figures->setText(figures);
    if (percent) {
        _bar->setRange(0, 100);
        _bar->setValue(*percent);
        _bar->setAccessibleName(QStringLiteral("%1 %").arg(*percent));
    } else {
        _bar->setRange(0, 0);  // indeterminate: the size is not known
        _bar->setAccessibleName(phase);
    }
    _cancel->setEnabled(cancelable);
}

void ProgressPanel::offerPause(PauseOffer offer) {
    _offer = offer;
    if (offer == PauseOffer::None) {
        // While the pause takes effect the focus stays on this flow, so that it can follow the
        // flow to its Resume.
        if (_pause->hasFocus() && _cancel->isVisible() && _cancel->isEnabled()) {
            _cancel->setFocus(Qt::OtherFocusReason);
        }
        _pause->hide();
        return;
    }
    const QString label = offer == PauseOffer::Pause ? tr("Pause") : tr("Resume");
    if (_pause->text() != label) _pause->setText(label);
    _pause->show();
}
