/*
 * Decides whether the window is out of view, testing for null first.
 */
#include "desktop/notification_gate.h"

#include <QWidget>

bool NotificationGate::windowInBackground() const {
    if (!_window || !_window->isVisible() || _window->isMinimized()) return true;
    return !_window->isActiveWindow();
}
