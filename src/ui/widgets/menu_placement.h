#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Where a menu of `menuSize` opens below `anchor`, `gap` pixels under it, left-aligned with it,
// moved left as far as needed to keep it inside the anchor's window (and above the anchor when
// there is no room below). Global coordinates.
QPoint menuPositionInsideWindow(const QWidget* anchor, QSize menuSize, int gap = 0);
