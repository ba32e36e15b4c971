/*
 * Keeps each tab's selected mark and announces its changes; creating a tab or the bar also makes
 * sure the accessible roles are registered.
 */
#include "widgets/launcher_tabs.h"

#include <QAccessible>

#include "widgets/launcher_accessibility.h"

LauncherTabButton::LauncherTabButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    installLauncherAccessibility();
}

void LauncherTabButton::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    QAccessible::State changed;
    // This flag says which state changed, not its new value. Listeners read that from the tab, so
    // the mark is stored before the event goes out.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

LauncherTabBar::LauncherTabBar(QWidget* parent) : QWidget(parent) {
    installLauncherAccessibility();
    setAccessibleName(QStringLiteral("Screens"));
}
