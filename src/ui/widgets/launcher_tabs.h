#pragma once

#include <QPushButton>
#include <QWidget>

// One tab of the app bar. A plain button to the mouse and the keyboard; to a screen reader a
// page tab whose default action is a click (so it switches the screen as a click does) and
// which reads "selected" only while its screen is shown. Not checkable: a check box's toggle
// would only flip a mark.
class LauncherTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit LauncherTabButton(const QString& text, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    // Marks the tab as the shown one and tells screen readers of the change.
    void setSelected(bool selected);

private:
    bool _selected = false;
};

// The row that holds the tabs: a page tab list to a screen reader.
class LauncherTabBar : public QWidget {
    Q_OBJECT
public:
    explicit LauncherTabBar(QWidget* parent = nullptr);
};
