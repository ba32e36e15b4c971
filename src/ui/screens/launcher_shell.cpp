#include "screens/launcher_shell.h"

#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <memory>

#include "flows/running_flows.h"
#include "screens/catalog_screen.h"
#include "screens/downloads_screen.h"
#include "screens/home_page.h"
#include "screens/settings_screen.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

namespace {

const char* const kTabLabels[] = {"Home", "Catalog", "Downloads", "Settings"};

}  // namespace

LauncherShell::LauncherShell(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows ? flows : new RunningFlows(this)) {
    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 6, 12, 6);
    bar->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kTabLabels[i]), appBar);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { _selectTab(i); });
        bar->addWidget(button);
        _tabButtons[static_cast<size_t>(i)] = button;
    }
    bar->addStretch(1);

    _logButton = new QToolButton(appBar);
    _logButton->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    _logButton->setText(QStringLiteral(">_"));
    _logButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _logButton->setToolTip(QStringLiteral("Last launch log"));
    _logButton->setAutoRaise(true);
    connect(_logButton, &QToolButton::clicked, this, &LauncherShell::_showLastLaunchLog);
    bar->addWidget(_logButton);

    _accountButton = new QToolButton(appBar);
    _accountButton->setPopupMode(QToolButton::InstantPopup);
    _accountButton->setMenu(new QMenu(_accountButton));
    _accountButton->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 16px;"
                       " padding: 8px 12px; }"
                       "QToolButton::menu-indicator { subcontrol-position: right center;"
                       " right: 6px; }")
            .arg(launcher_theme::kAccent.name()));
    bar->addWidget(_accountButton);

    _stack = new QStackedWidget(this);
    _home = new HomePage(_flows, _stack);
    _catalog = new CatalogScreen(_flows, _stack);
    _downloads = new DownloadsScreen(_flows, _stack);
    _stack->addWidget(_home);
    _stack->addWidget(_catalog);
    _stack->addWidget(_downloads);
    _stack->addWidget(new SettingsScreen(_stack));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar);
    layout->addWidget(_stack, 1);

    _rebuild();
    _loadState();
}

QString LauncherShell::roleText() const {
    return _loadedState ? QString::fromStdString(_loadedState->auth.role) : QStringLiteral("Guest");
}

QWidget* LauncherShell::screen(int index) const { return _stack->widget(index); }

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
        QPushButton* button = _tabButtons[static_cast<size_t>(i)];
        QPalette palette = this->palette();
        if (i == _selectedIndex) palette.setColor(QPalette::ButtonText, launcher_theme::kAccent);
        button->setPalette(palette);
    }
    const QString role = roleText();
    _accountButton->setText(role + QStringLiteral("  "));
    _accountButton->setToolTip(role);
    _stack->setCurrentIndex(_selectedIndex);
    const ReloadCallback reload = [this] { return reloadState(); };
    _home->setInputs(_selectedIndex, reload);
    _catalog->setInputs(_selectedIndex, reload, _loadedState);
    _downloads->setInputs(_selectedIndex);
    emit rebuilt();
}

void LauncherShell::_showLastLaunchLog() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Last launch log"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(
        QStringLiteral("(No launch output yet. Run in debug mode and launch an app.)"), dialog);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(480, 260);
    dialog->open();
}
