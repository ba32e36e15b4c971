#include "screens/launcher_shell.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <memory>

#include "errors.h"
#include "flows/running_flows.h"
#include "flows/update_checker.h"
#include "net/api_defaults.h"
#include "screens/account_dialogs.h"
#include "screens/catalog_screen.h"
#include "screens/downloads_screen.h"
#include "screens/home/home_page.h"
#include "screens/screen_support.h"
#include "screens/settings/app_update_settings.h"
#include "screens/settings/desktop_settings.h"
#include "screens/settings/settings_screen.h"
#include "services/api_service.h"
#include "services/settings_service.h"
#include "theme/launcher_theme.h"
#include "when_done.h"
#include "widgets/launcher_tabs.h"
#include "widgets/menu_placement.h"

using launcher_theme::kAccent;

namespace {

const char* const kTabLabels[] = {QT_TRANSLATE_NOOP("LauncherShell", "Home"),
                                  QT_TRANSLATE_NOOP("LauncherShell", "Catalog"),
                                  QT_TRANSLATE_NOOP("LauncherShell", "Downloads"),
                                  QT_TRANSLATE_NOOP("LauncherShell", "Settings")};
constexpr QSize kMinimumSize(640, 480);
// How long quitting waits for running flows to reach a safe point.
constexpr auto kQuitWait = std::chrono::seconds(20);

// A terminal glyph: a prompt and a cursor, drawn so it needs no icon theme.
QIcon terminalIcon() {
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xEE, 0xEE, 0xEE), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(1.5, 3.5, 17, 13), 2, 2);
    painter.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(8, 10), QPointF(5, 12.5)}));
    painter.drawLine(QPointF(10, 13), QPointF(14, 13));
    return QIcon(pixmap);
}

// The menu opens 8 px below its button, inside the window: the button sits at the window's
// right edge, and a menu aligned with its left edge would stick out past it.
class MenuOffset : public QObject {
public:
    MenuOffset(QWidget* anchor, QObject* parent) : QObject(parent), _anchor(anchor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* menu = static_cast<QWidget*>(watched);
            menu->move(menuPositionInsideWindow(_anchor, menu->size(), 8));
        }
        return false;
    }

private:
    QWidget* _anchor;
};

}  // namespace

LauncherShell::LauncherShell(RunningFlows* flows, QWidget* parent, StartUp startUp)
    : QWidget(parent),
      _flows(flows ? flows : new RunningFlows(this)),
      _updateChecker(new UpdateChecker(_flows, StateService(), this)) {
    connect(_updateChecker, &UpdateChecker::updatesChanged, this, &LauncherShell::_showUpdateCount);
    connect(_updateChecker, &UpdateChecker::newUpdatesFound, this, [this] {
        // Home lists what the check has just found, with its "Update all".
        if (_home) _home->refresh();
    });
    // An update or uninstall that has ended changes the count at once.
    connect(_flows, &RunningFlows::changed, this, [this](const QString& appId) {
        if (!_flows->activeFor(appId)) _updateChecker->recount();
    });
    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 6, 12, 6);
    bar->setSpacing(4);
    auto* tabBar = new LauncherTabBar(appBar);
    auto* tabs = new QHBoxLayout(tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* button = new LauncherTabButton(tr(kTabLabels[i]), tabBar);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click does not leave a focus ring that looks like a second
        // selection.
        button->setFocusPolicy(Qt::TabFocus);
        // The border is always there (clear when not focused): the focus ring moves nothing.
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 4px;"
                           " background: transparent; padding: 6px 14px; font-weight: 600;"
                           " outline: none; }"
                           "QPushButton:hover { background: #2A2A30; }"
                           "QPushButton:focus { border-color: #FFFFFF; }"));
        connect(button, &QPushButton::clicked, this, [this, i] { _selectTab(i); });
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        button->setToolTip(tr("%1 (Ctrl+%2)").arg(button->text()).arg(i + 1));
        tabs->addWidget(button);
        _tabButtons[static_cast<size_t>(i)] = button;
    }
    bar->addWidget(tabBar);
    bar->addStretch(1);

    _logButton = new QToolButton(appBar);
    _logButton->setIcon(terminalIcon());
    _logButton->setIconSize(QSize(20, 20));
    _logButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    _logButton->setToolTip(tr("Last launch log"));
    _logButton->setAccessibleName(tr("Last launch log"));
    _logButton->setAutoRaise(true);
    _logButton->setFocusPolicy(Qt::StrongFocus);
    _logButton->setCursor(Qt::PointingHandCursor);
    connect(_logButton, &QToolButton::clicked, this, &LauncherShell::_showLastLaunchLog);
    bar->addWidget(_logButton);
    bar->addSpacing(8);

    // A push button with a menu: screen readers announce it as a button that opens a menu.
    _accountButton = new QPushButton(appBar);
    _accountMenu = new QMenu(_accountButton);
    _accountMenu->installEventFilter(new MenuOffset(_accountButton, _accountMenu));
    connect(_accountMenu, &QMenu::aboutToShow, this, &LauncherShell::_fillAccountMenu);
    _accountButton->setMenu(_accountMenu);
    _accountButton->setCursor(Qt::PointingHandCursor);
    _accountButton->setStyleSheet(
        // The focus ring is a pixel thicker than the outline and the padding a pixel less:
        // the button, and so the app bar, keeps its size.
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                       " border-radius: 16px; padding: 8px 30px 8px 12px; font-weight: 600;"
                       " min-height: 18px; outline: none; }"
                       "QPushButton:focus { border: 2px solid #FFFFFF;"
                       " padding: 7px 29px 7px 11px; }"
                       "QPushButton::menu-indicator { subcontrol-origin: padding;"
                       " subcontrol-position: right center; right: 10px; }")
            .arg(kAccent.name()));
    bar->addWidget(_accountButton);

    // Screens are made when first shown: one that is never opened costs nothing.
    _stack = new QStackedWidget(this);
    _placeholder = new QWidget(_stack);
    _stack->addWidget(_placeholder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar);
    layout->addWidget(_stack, 1);

    // Start with the focus on the page, not on a tab button whose focus ring would look like
    // a second selection; Tab reaches the buttons from there.
    _stack->setFocusPolicy(Qt::ClickFocus);
    _stack->setFocus();

    // Small enough for a half screen, large enough that the tabs, the account button and a
    // card's buttons or install progress (with its Cancel) all show whole.
    setMinimumSize(kMinimumSize);

    _rebuild();
    if (startUp == StartUp::AtOnce) _start();
}

void LauncherShell::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (_started || _startQueued) return;
    // Started once this first frame is out: the user sees the window before any file,
    // keyring or network work begins.
    _startQueued = true;
    QMetaObject::invokeMethod(this, &LauncherShell::_start, Qt::QueuedConnection);
}

void LauncherShell::_start() {
    if (_started) return;
    _started = true;
    _rebuild();
    _loadState();
    whenDone(
        this, QtConcurrent::run([] { return SettingsService().load(); }),
        [this](const LauncherSettings& settings) { _applyLauncherSettings(settings); },
        [this](const std::exception& error) {
            // Unreadable settings: the checks run with the defaults.
            qDebug() << "Settings load failed:" << error.what();
            _applyLauncherSettings(LauncherSettings());
        });
    emit started();
}

QWidget* LauncherShell::_makeScreen(int index) {
    QWidget*& made = _screens.at(static_cast<size_t>(index));
    if (made) return made;
    switch (index) {
        case kHome:
            made = _home = new HomePage(_flows, _stack);
            connect(_home, &HomePage::catalogFetched, _updateChecker, &UpdateChecker::takeCatalog);
            break;
        case kCatalog:
            made = _catalog = new CatalogScreen(_flows, _stack);
            // Made as its tab is selected, which has just reloaded the state: nothing to reload.
            _catalog->setInputs(_selectedIndex, {}, _loadedState);
            break;
        case kDownloads:
            made = _downloads = new DownloadsScreen(_flows, _stack);
            break;
        default: {
            SettingsScreenEnvironment environment;
            environment.rateLimit = &_flows->rateLimit();
            auto* settings = new SettingsScreen(_stack, environment);
            settings->setFlows(_flows);
            connect(settings->appUpdates(), &AppUpdateSettings::saved, this,
                    &LauncherShell::_applyLauncherSettings);
            connect(settings->desktopSettings(), &DesktopSettings::saved, this,
                    &LauncherShell::_applyLauncherSettings);
            made = settings;
            break;
        }
    }
    _stack->addWidget(made);
    return made;
}

QString LauncherShell::roleText() const {
    return _loadedState ? QString::fromStdString(_loadedState->auth.role) : QStringLiteral("Guest");
}

QWidget* LauncherShell::screen(int index) {
    if (QWidget* made = screenIfMade(index)) return made;
    QWidget* made = _makeScreen(index);
    _rebuild();  // hands the new screen its inputs
    return made;
}

QFuture<void> LauncherShell::reloadState() { return _loadState(); }

QFuture<void> LauncherShell::_loadState() {
    // The load touches the file and the keyring: never on the UI thread. The worker has its
    // own copy of the store, and whenDone drops the continuation if the shell is gone by then,
    // so closing the window during a load is safe; the returned future then ends canceled.
    auto shown = std::make_shared<QPromise<void>>();
    shown->start();
    whenDone(
        this, QtConcurrent::run([service = _stateService]() mutable { return service.load(); }),
        [this, shown](const AppState& state) {
            _loadedState = state;
            _rebuild();
            shown->finish();
        },
        [shown](const std::exception& error) {
            // A state that cannot be read leaves the shell as it was.
            qDebug() << "State load failed:" << error.what();
            shown->finish();
        });
    return shown->future();
}

void LauncherShell::_selectTab(int index) {
    if (index == kSettings) {
        _selectedIndex = index;
        _rebuild();
        return;
    }
    whenDone(
        this, reloadState(),
        [this, index] {
            _selectedIndex = index;
            _rebuild();
        },
        [](const std::exception&) {});
}

void LauncherShell::_rebuild() {
    for (int i = 0; i < 4; ++i) {
        LauncherTabButton* button = _tabButtons[static_cast<size_t>(i)];
        const bool selected = i == _selectedIndex;
        QPalette palette = this->palette();
        if (selected) palette.setColor(QPalette::ButtonText, kAccent);
        button->setPalette(palette);
        button->setSelected(selected);
    }
    // The guest's role is the launcher's own word; a server's role name is shown as it is.
    const QString role = roleText() == QStringLiteral("Guest") ? tr("Guest") : roleText();
    if (_accountButton->text() != role) {
        _accountButton->setText(role);
        _accountButton->setToolTip(role);
        _accountButton->setAccessibleName(role);
    }
    _stack->setCurrentWidget(_started ? _makeScreen(_selectedIndex) : _placeholder);
    const ReloadCallback reload = [this] { return reloadState(); };
    if (_home) _home->setInputs(_selectedIndex, reload);
    if (_catalog) _catalog->setInputs(_selectedIndex, reload, _loadedState);
    if (_downloads) _downloads->setInputs(_selectedIndex);
    emit rebuilt();
}

void LauncherShell::_fillAccountMenu() {
    _accountMenu->clear();
    if (roleText() == QStringLiteral("Guest")) {
        QAction* login = _accountMenu->addAction(tr("Login"));
        login->setData(QStringLiteral("login"));
        connect(login, &QAction::triggered, this, &LauncherShell::_showLoginDialog);
    } else {
        QAction* logout = _accountMenu->addAction(tr("Logout"));
        logout->setData(QStringLiteral("logout"));
        connect(logout, &QAction::triggered, this, &LauncherShell::_logout);
    }
}

void LauncherShell::_showLoginDialog() {
    auto* dialog = new LoginDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QString key = dialog->apiKey();
        if (!key.isEmpty()) _login(key);
    });
    dialog->open();
    dialog->keyField()->setFocus();
}

void LauncherShell::_login(const QString& apiKey) {
    const std::string baseUrl = apiBaseUrlFromState(_loadedState ? &*_loadedState : nullptr);
    auto work = [baseUrl, key = apiKey.toStdString(), service = _stateService]() mutable {
        const ApikeyLoginResponse answer = ApiService(baseUrl, kPlatformId).postAuthApikey(key);
        const StateAuth auth = answer.toStateAuth();
        service.update([&](const AppState& state) { return state.copyWith(std::nullopt, auth); });
        return QString::fromStdString(answer.role);
    };
    whenDone(
        this, QtConcurrent::run(std::move(work)),
        [this](const QString& role) {
            whenDone(
                this, _loadState(),
                [this, role] { showLauncherSnackBar(this, tr("Logged in as ") + role); },
                [](const std::exception&) {});
        },
        [this](const std::exception& error) {
            if (dynamic_cast<const ApiAuthException*>(&error)) {
                showLauncherSnackBar(this, errorText(error), launcher_theme::kRed);
                return;
            }
            // Anything else (no server, a bad answer, a state that cannot be saved) would
            // otherwise leave the user wondering whether the press did anything.
            qWarning("Login failed: %s", error.what());
            showFailureNotice(this, tr("Login failed: "), error);
        });
}

void LauncherShell::_logout() {
    auto work = [service = _stateService]() mutable {
        return service.update(
            [](const AppState& state) { return state.copyWith(std::nullopt, StateAuth::guest()); });
    };
    whenDone(
        this, QtConcurrent::run(std::move(work)),
        [this](const AppState& saved) {
            _loadedState = saved;
            _rebuild();
            showLauncherSnackBar(this, tr("Logged out (Guest)"));
        },
        [this](const std::exception& error) {
            qWarning("Logout failed: %s", error.what());
            showFailureNotice(this, tr("Logout failed: "), error);
        });
}

void LauncherShell::_showLastLaunchLog() {
    auto* dialog = new LastLaunchLogDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void LauncherShell::_applyLauncherSettings(const LauncherSettings& settings) {
    _updateChecker->setInstallAutomatically(settings.installUpdatesAutomatically);
    const std::chrono::milliseconds interval = std::chrono::hours(settings.checkIntervalHours);
    if (interval != _updateChecker->interval()) _updateChecker->setInterval(interval);
    emit settingsApplied(settings);
}

void LauncherShell::_showUpdateCount(int count) {
    _tabButtons[kHome]->setBadge(
        count, count == 1 ? tr("1 update available") : tr("%1 updates available").arg(count));
}

void LauncherShell::closeEvent(QCloseEvent* event) {
    if (_hideOnClose) {
        // Downloads go on; the tray brings the window back.
        event->ignore();
        hide();
        return;
    }
    event->setAccepted(confirmQuit());
}

bool LauncherShell::confirmQuit() {
    if (!_flows->hasActive()) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tovik Launcher"), _flows->quitQuestion(),
                    QMessageBox::NoButton, this);
    // A download that can pause is kept for the next start rather than canceled.
    QPushButton* pauseAndQuit = _flows->hasPausable()
                                    ? box.addButton(tr("Pause and quit"), QMessageBox::AcceptRole)
                                    : nullptr;
    QPushButton* quit = box.addButton(tr("Quit"), QMessageBox::AcceptRole);
    QPushButton* stay = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(pauseAndQuit ? pauseAndQuit : stay);
    box.setEscapeButton(stay);
    box.exec();
    const bool quitting =
        box.clickedButton() == quit || (pauseAndQuit && box.clickedButton() == pauseAndQuit);
    if (!quitting || !_flows->hasActive()) return !_flows->hasActive();
    if (box.clickedButton() == pauseAndQuit) _flows->pauseAll();
    // Stop every flow at its next safe point; one that is already moving its folder in
    // finishes first, so the state and the folders agree when the launcher ends.
    _flows->cancelAll();
    setEnabled(false);
    _flows->waitForAll(kQuitWait);
    return true;
}
