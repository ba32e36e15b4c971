/*
 * Works in global coordinates, first fixing the horizontal position and then choosing below or
 * above.
 */
#include "widgets/menu_placement.h"

#include <QWidget>

#include <algorithm>

QPoint menuPositionInsideWindow(const QWidget* anchor, QSize menuSize, int gap) {
    const QWidget* window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + gap));
    // With a window from x = 100, 800 wide, and a menu of 200, x is at most 700. A menu wider than
    // the window starts at its left edge.
    at.setX(std::max(inside.left(), std::min(at.x(), inside.right() + 1 - menuSize.width())));
    if (at.y() + menuSize.height() > inside.bottom() + 1) {
        const int above = anchor->mapToGlobal(QPoint(0, 0)).y() - gap - menuSize.height();
        // When neither side has room the menu stays below.
        if (above >= inside.top()) at.setY(above);
    }
    return at;
}
