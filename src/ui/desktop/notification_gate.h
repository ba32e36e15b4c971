#pragma once

class QWidget;

// Whether a desktop notification should be shown now: only while the user is not looking at the
// launcher (its window hidden in the tray, minimised, or another window active) and while the
// setting allows them. What happens in front of the user is shown in the window itself.
class NotificationGate {
public:
    explicit NotificationGate(const QWidget* window) : _window(window) {}

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    // Hidden, minimised, or not the active window (no window at all counts as hidden).
    bool windowInBackground() const;
    bool allows() const { return _enabled && windowInBackground(); }

private:
    const QWidget* _window;
    bool _enabled = true;
};
