/*
 * Keeps a tray icon, its menu and its tooltip in step with the running flows. A change of the
 * flows and the opening of the menu both run the same refresh, which throws the flow lines away
 * and builds them again from the active records. The fixed actions stay in place, and their clicks
 * leave as signals or go straight to the flows.
 */
#include "desktop/launcher_tray.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "flows/running_flows.h"
#include "theme/launcher_theme.h"

namespace {

// How many running flows the menu lists; the rest are counted.
constexpr int kShownFlows = 3;

// The window's icon when the desktop's icon theme has the launcher's; else a drawn one, so the
// tray never shows an empty place.
QIcon trayIcon() {
    const QIcon themed = QGuiApplication::windowIcon();
    if (!themed.isNull()) return themed;
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(launcher_theme::kAccent);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(QColor(0x12, 0x12, 0x16));
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(pixmap);
}

}  // namespace

QString trayFlowLine(const FlowRecord& record) {
    const QString name = record.appName.isEmpty() ? record.appId : record.appName;
    QString line = name + QStringLiteral(" – ") + record.phaseText();
    // A percent of 45 ends the line in " 45 %"; while there is none, the line stops after the
    // phase.
    if (const auto percent = record.percent()) line += QStringLiteral(" %1 %").arg(*percent);
    return line;
}

LauncherTray::LauncherTray(RunningFlows* flows, QObject* parent)
    : QObject(parent), _flows(flows), _menu(new QMenu), _icon(new QSystemTrayIcon(this)) {
    _menu->setObjectName(QStringLiteral("trayMenu"));
    _show = _menu->addAction(tr("Show"));
    _menu->addSeparator();
    // Marks where the flow lines go: _refresh() inserts them before it and hides it while there
    // are none.
    _flowSeparator = _menu->addSeparator();
    _pauseAll = _menu->addAction(tr("Pause all"));
    _menu->addSeparator();
    _quit = _menu->addAction(tr("Quit"));
    connect(_show, &QAction::triggered, this, &LauncherTray::showRequested);
    connect(_pauseAll, &QAction::triggered, _flows, &RunningFlows::pauseAll);
    connect(_quit, &QAction::triggered, this, &LauncherTray::quitRequested);
    connect(_flows, &RunningFlows::changed, this, &LauncherTray::_refresh);
    connect(_menu, &QMenu::aboutToShow, this, &LauncherTray::_refresh);

    _icon->setIcon(trayIcon());
    _icon->setContextMenu(_menu);
    connect(_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    emit showRequested();
                }
            });
    connect(_icon, &QSystemTrayIcon::messageClicked, this, &LauncherTray::showRequested);
    // Comes after all the actions are made, since the refresh touches the separator and "Pause
    // all".
    _refresh();
    _icon->show();
}

// The menu is made without a parent and the tray icon does not take ownership of it, so it is
// deleted here. The flow lines are its children and go with it.
LauncherTray::~LauncherTray() { delete _menu; }

void LauncherTray::notify(const QString& title, const QString& message, bool failure) {
    _icon->showMessage(title, message,
                       failure ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

void LauncherTray::_refresh() {
    // Deleting an action also takes it out of the menu. The list is cleared at once, as its
    // pointers are dead from here on.
    qDeleteAll(_flowLines);
    _flowLines.clear();
    const QList<FlowRecord> active = _flows->active();
    QString tip = QGuiApplication::applicationDisplayName();
    for (int i = 0; i < active.size() && i < kShownFlows; ++i) {
        auto* line = new QAction(trayFlowLine(active[i]), _menu);
        // A line to read, not a command.
        line->setEnabled(false);
        _menu->insertAction(_flowSeparator, line);
        _flowLines.push_back(line);
        tip += QLatin1Char('\n') + line->text();
    }
    // With five active flows, three have their lines by now and this one reads "2 more". The
    // tooltip names just the three.
    if (active.size() > kShownFlows) {
        auto* more = new QAction(tr("%1 more").arg(active.size() - kShownFlows), _menu);
        more->setEnabled(false);
        _menu->insertAction(_flowSeparator, more);
        _flowLines.push_back(more);
    }
    _flowSeparator->setVisible(!_flowLines.isEmpty());
    _pauseAll->setEnabled(_flows->hasPausable());
    _icon->setToolTip(tip);
}
