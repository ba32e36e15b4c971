#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class RunningFlows;

// The launcher's icon in the desktop's system tray, with its menu: "Show", the running flows
// with their progress, "Pause all" (while a download can pause) and "Quit". A click on the icon
// shows the window too. Made only where the desktop has a tray.
class LauncherTray : public QObject {
    Q_OBJECT
public:
    explicit LauncherTray(RunningFlows* flows, QObject* parent = nullptr);
    ~LauncherTray() override;

    QSystemTrayIcon* icon() const { return _icon; }
    QMenu* menu() const { return _menu; }
    QAction* showAction() const { return _show; }
    QAction* pauseAllAction() const { return _pauseAll; }
    QAction* quitAction() const { return _quit; }
    // The lines of the running flows, as the menu shows them.
    QList<QAction*> flowActions() const { return _flowLines; }

    // Shows a desktop notification from the icon.
    void notify(const QString& title, const QString& message, bool failure);

signals:
    void showRequested();
    void quitRequested();

private:
    void _refresh();

    RunningFlows* _flows;
    QMenu* _menu;
    QSystemTrayIcon* _icon;
    QAction* _show;
    QAction* _flowSeparator;
    QAction* _pauseAll;
    QAction* _quit;
    QList<QAction*> _flowLines;
};

// "Hello Shell – Downloading 45 %": one running flow as a line of the tray's menu.
QString trayFlowLine(const struct FlowRecord& record);
