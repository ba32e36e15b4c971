/*
 * Draws an app bar tab with a selected mark and a small count badge, and reports both to Qt's
 * accessibility layer. The badge label is made on the first positive count and then only hidden or
 * reused. The button's size hint widens while the badge shows, and each resize pins it to the top
 * right again.
 */
#include "widgets/launcher_tabs.h"

#include <QAccessible>
#include <QLabel>

#include "widgets/launcher_accessibility.h"

LauncherTabButton::LauncherTabButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    installLauncherAccessibility();
}

void LauncherTabButton::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    // The event names which state flipped, not its new value, so _selected must be stored before
    // it is sent.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void LauncherTabButton::setBadge(int count, const QString& description) {
    if (count <= 0) {
        if (_badge && !_badge->isHidden()) {
            _badge->hide();
            updateGeometry();
        }
        return;
    }
    if (!_badge) {
        _badge = new QLabel(this);
        _badge->setObjectName(QStringLiteral("tabBadge"));
        _badge->setAlignment(Qt::AlignCenter);
        _badge->setTextFormat(Qt::PlainText);
        _badge->setStyleSheet(
            QStringLiteral("QLabel#tabBadge { background: #F4D200; color: #17171B;"
                           " border-radius: 8px; font-size: 10px; font-weight: 700;"
                           " padding: 0 4px; }"));
        // The click goes to the tab beneath.
        _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    // Compared before setText and show, which would erase the difference. Going from 120 to 150
    // keeps "99+", so no new layout is asked for.
    const bool grew = _badge->isHidden() || _badge->text() != text;
    _badge->setText(text);
    _badge->setAccessibleName(description);
    _badge->setToolTip(description);
    setAccessibleDescription(description);
    _badge->show();
    if (grew) {
        updateGeometry();
        _placeBadge();
    }
}

QSize LauncherTabButton::sizeHint() const {
    QSize size = QPushButton::sizeHint();
    // Room for the disc at the right; the text stays centred in what is left and the disc's.
    if (_badge && !_badge->isHidden()) size.rwidth() += 2 * (_badge->sizeHint().width() - 6);
    return size;
}

void LauncherTabButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    _placeBadge();
}

void LauncherTabButton::_placeBadge() {
    if (!_badge) return;
    // At least as wide as it is high, so one digit still gives a round disc.
    const QSize size(std::max(16, _badge->sizeHint().width()), 16);
    _badge->setGeometry(width() - size.width() - 3, 2, size.width(), size.height());
}

LauncherTabBar::LauncherTabBar(QWidget* parent) : QWidget(parent) {
    installLauncherAccessibility();
    setAccessibleName(tr("Screens"));
}
