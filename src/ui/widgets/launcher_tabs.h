#pragma once

#include <QPushButton>
#include <QWidget>

class QLabel;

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
    // A count in a small disc at the tab's top right (none at 0), read out as `description`
    // ("3 updates available").
    void setBadge(int count, const QString& description);
    // Null until a count has been shown.
    QLabel* badge() const { return _badge; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _placeBadge();

    bool _selected = false;
    QLabel* _badge = nullptr;
};

// The row that holds the tabs: a page tab list to a screen reader.
class LauncherTabBar : public QWidget {
    Q_OBJECT
public:
    explicit LauncherTabBar(QWidget* parent = nullptr);
};
