#include "widgets/app_card_frame.h"

#include "widgets/launcher_accessibility.h"

AppCardFrame::AppCardFrame(QWidget* parent) : QFrame(parent) {
    installLauncherAccessibility();
    // Not a Tab stop of its own; it takes the focus only when its focused control goes away.
    setFocusPolicy(Qt::ClickFocus);
}

void AppCardFrame::keepFocusOnCard() {
    for (QWidget* candidate : _candidates) {
        if (candidate && candidate->isVisibleTo(this) && candidate->isEnabled()) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

bool AppCardFrame::holdsFocus() const {
    const QWidget* focused = window()->focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

bool AppCardFrame::focusNextPrevChild(bool next) {
    // Called by Qt when the focused control is hidden or disabled, as well as for Tab: only a
    // control that went away keeps the focus here.
    const QWidget* focused = window()->focusWidget();
    if (isVisible() && focused && isAncestorOf(focused) &&
        (!focused->isVisible() || !focused->isEnabled())) {
        keepFocusOnCard();
        return true;
    }
    return QFrame::focusNextPrevChild(next);
}
