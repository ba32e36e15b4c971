/*
 * Shows the flows of this run in three lists (in progress, paused, failed) and, below them, the
 * apps installed or updated in this session. Two paths feed it. The changed signal of RunningFlows
 * leads to _rebuildFlows, which syncs the three lists by flow serial and keeps existing row
 * widgets. _load reads the saved state on a worker, then fetches the catalog, and _rebuild makes
 * the session rows anew from both. The paths meet when a flow leaves the active list: the session
 * ids are then read again. Buttons only call RunningFlows; the rows follow from its signal.
 */
#include "screens/downloads_screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <set>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"
#include "net/api_defaults.h"
#include "screens/error_translation.h"
#include "screens/screen_support.h"
#include "services/api_service.h"
#include "services/install_service.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The translation context is spelled out because a free function has no tr(); it matches the class
// name, so these texts sit with the screen's own. The switch has no default, and a value outside
// the enum gives an empty label.
QString kindLabel(FlowKind kind) {
    switch (kind) {
        case FlowKind::Install:
            return QCoreApplication::translate("DownloadsScreen", "Install");
        case FlowKind::Update:
            return QCoreApplication::translate("DownloadsScreen", "Update");
        case FlowKind::Uninstall:
            return QCoreApplication::translate("DownloadsScreen", "Uninstall");
        case FlowKind::Rollback:
            return QCoreApplication::translate("DownloadsScreen", "Roll back");
        case FlowKind::Move:
            return QCoreApplication::translate("DownloadsScreen", "Move");
    }
    return {};
}

// A style sheet set on the list reaches every button below it, including those inside the flow
// views. The shared button styles are therefore narrowed: each "QPushButton" in them becomes
// "QPushButton#retryButton" or the queueButton property selector, so a ":hover" rule stays
// attached to the narrowed selector.
QString listStyleSheet() {
    QString retry = launcherRaisedStyle();
    retry.replace(QStringLiteral("QPushButton"), QStringLiteral("QPushButton#retryButton"));
    QString queue = launcherTextButtonStyle();
    queue.replace(QStringLiteral("QPushButton"),
                  QStringLiteral("QPushButton[queueButton=\"true\"]"));
    // arg() binds to the literal alone, before the two button styles are appended, so a percent
    // sign in those styles is never taken for a placeholder.
    return QStringLiteral(
               "QFrame#flowRow { border: 1px solid #3A3A42; border-radius: 12px; }"
               "QLabel#rowTitle { font-size: 16px; font-weight: 600; }"
               "QLabel#rowKind, QLabel#rowSubtitle { color: #B0B0B8; }"
               "QLabel#sectionHeading { font-size: 13px; font-weight: 600; color: #B0B0B8;"
               " padding-top: 8px; }"
               "QLabel#flowError { color: %1; }")
               .arg(launcher_theme::kRed.name()) +
           retry + queue;
}

// Plain text is forced because QLabel otherwise guesses the format: an app name or error message
// that looks like HTML would be rendered instead of shown as it is.
QLabel* makeLabel(const QString& content, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The row's heading: the app's name and what the flow does.
QHBoxLayout* flowHeading(const FlowRecord& record, QWidget* row) {
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(makeLabel(record.appName, QStringLiteral("rowTitle"), row));
    heading->addWidget(makeLabel(kindLabel(record.kind), QStringLiteral("rowKind"), row));
    heading->addStretch(1);
    return heading;
}

// Brings one list in line with its records while keeping the widgets of flows that stay, so their
// focus and progress display survive. The box must hold nothing but these rows, because a record's
// index is used as its layout index. With rows A, B, C and records C, A: B is dropped, C sits at 1
// and is moved to 0, and A is then already at 1.
template <typename Make>
void syncRows(QHash<quint64, QWidget*>& rows, const QList<FlowRecord>& records, QVBoxLayout* box,
              Make make) {
    QSet<quint64> wanted;
    for (const FlowRecord& record : records) wanted.insert(record.serial);
    for (auto it = rows.begin(); it != rows.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Later: the row's own button may be what ended it (a retry).
        box->removeWidget(it.value());
        // The dropped row lives until the event loop deletes it, so it must disappear now.
        // _focusFlowOf also relies on this flag to pass over rows that are on their way out.
        it.value()->hide();
        it.value()->deleteLater();
        it = rows.erase(it);
    }
    for (int i = 0; i < records.size(); ++i) {
        QWidget* row = rows.value(records[i].serial);
        if (!row) {
            row = make(records[i]);
            rows.insert(records[i].serial, row);
        }
        // indexOf gives -1 for a row just made, so new rows and misplaced ones take the same path.
        if (box->indexOf(row) != i) {
            box->removeWidget(row);
            box->insertWidget(i, row);
        }
        // A widget made under a parent that is already visible starts hidden. Showing it here, and
        // not leaving it to the layout, lets _focusFlowOf find the row in the same pass.
        row->show();
    }
}

// The flow view that holds the window's focus, if any: a row that moves between the running
// and the paused list is made anew, and the focus should follow it there.
FlowProgressView* focusedFlowView(QWidget* screen) {
    // Asks the window and not the application, so the answer holds while the window is inactive.
    // The walk goes up from the focused button to its flow view and stops at the screen; focus
    // outside this screen gives null.
    QWidget* focused = screen->window() ? screen->window()->focusWidget() : nullptr;
    for (QWidget* widget = focused; widget && widget != screen; widget = widget->parentWidget()) {
        if (auto* view = qobject_cast<FlowProgressView*>(widget)) return view;
    }
    return nullptr;
}

}  // namespace

DownloadsScreen::DownloadsScreen(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("downloadsList"));
    content->setStyleSheet(listStyleSheet());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    _activeHeading = makeLabel(tr("In progress"), QStringLiteral("sectionHeading"), content);
    _activeBox = new QVBoxLayout;
    _activeBox->setSpacing(8);
    _pauseAll = new QPushButton(tr("Pause all"), content);
    _pauseAll->setObjectName(QStringLiteral("pauseAllButton"));
    _resumeAll = new QPushButton(tr("Resume all"), content);
    _resumeAll->setObjectName(QStringLiteral("resumeAllButton"));
    for (QPushButton* button : {_pauseAll, _resumeAll}) {
        button->setStyleSheet(launcherRaisedStyle());
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
    }
    connect(_pauseAll, &QPushButton::clicked, this, [this] { _flows->pauseAll(); });
    connect(_resumeAll, &QPushButton::clicked, this, [this] { _flows->resumeAll(); });
    auto* allButtons = new QHBoxLayout;
    allButtons->setSpacing(8);
    allButtons->addStretch(1);
    allButtons->addWidget(_pauseAll);
    allButtons->addWidget(_resumeAll);
    _pausedHeading = makeLabel(tr("Paused"), QStringLiteral("sectionHeading"), content);
    _pausedBox = new QVBoxLayout;
    _pausedBox->setSpacing(8);
    _failedHeading = makeLabel(tr("Failed"), QStringLiteral("sectionHeading"), content);
    _failedBox = new QVBoxLayout;
    _failedBox->setSpacing(8);
    // The row makers take _session's parent as their own, so _session has to exist before the
    // first _rebuildFlows at the end of this constructor.
    _session = new QWidget(content);
    _sessionBox = new QVBoxLayout(_session);
    _sessionBox->setContentsMargins(0, 0, 0, 0);
    _sessionBox->setSpacing(0);
    _empty = new QLabel(tr("No recent downloads."), content);
    _empty->setAlignment(Qt::AlignCenter);

    layout->addLayout(allButtons);
    layout->addWidget(_activeHeading);
    layout->addLayout(_activeBox);
    layout->addWidget(_pausedHeading);
    layout->addLayout(_pausedBox);
    layout->addWidget(_failedHeading);
    layout->addLayout(_failedBox);
    layout->addWidget(_session);
    layout->addWidget(_empty, 1);
    layout->addStretch(0);
    _activeHeading->hide();
    _pausedHeading->hide();
    _failedHeading->hide();

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content here; until this call it has no parent.
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Connected before the first _rebuildFlows, which picks up flows already under way when the
    // screen is made. The session part follows, empty until _load delivers the state.
    connect(_flows, &RunningFlows::changed, this, [this] { _rebuildFlows(); });
    _rebuildFlows();
    _rebuild();
    _load();
}

// Index 2 is this screen's tab. Only a change to it loads again: going from 0 to 2 does, while a
// shell rebuild that passes 2 again does not.
void DownloadsScreen::setInputs(int selectedIndex) {
    const bool selected = selectedIndex != _selectedIndex && selectedIndex == 2;
    _selectedIndex = selectedIndex;
    if (selected) _load();
}

QStringList DownloadsScreen::sessionTitles() const {
    QStringList titles;
    for (const QLabel* title : _sessionTitles) titles << title->text();
    return titles;
}

// Looks among active rows first, then paused ones, and gives null when the flow has neither row or
// the row has no button of that name. Failed rows are reached through retryButton.
QPushButton* DownloadsScreen::rowButton(quint64 serial, const QString& objectName) const {
    QWidget* row = _activeRows.value(serial);
    if (!row) row = _pausedRows.value(serial);
    return row ? row->findChild<QPushButton*>(objectName) : nullptr;
}

QPushButton* DownloadsScreen::retryButton(quint64 serial) const {
    QWidget* row = _failedRows.value(serial);
    return row ? row->findChild<QPushButton*>(QStringLiteral("retryButton")) : nullptr;
}

// --- loading -------------------------------------------------------------------------------

QFuture<void> DownloadsScreen::_load() {
    // Shared because both callbacks hold the promise and QPromise cannot be copied. The future
    // finishes once the state is handled and the catalog fetch has been started, not when the
    // catalog is there; _finishedCatalogFetches counts those.
    auto loaded = std::make_shared<QPromise<void>>();
    loaded->start();
    // The worker gets its own copy of the service, so the member is not used from another thread.
    // A failed load leaves the earlier _loadedState in place, and the catalog is still fetched.
    whenDone(
        this, QtConcurrent::run([service = _stateService]() mutable {
            AppState state = service.load();
            // The saved file never holds this run's ids: the install service keeps them.
            state.session.updatedAppIds = InstallService::sessionUpdatedIds();
            return state;
        }),
        [this, loaded](AppState state) {
            _loadedState = std::move(state);
            _rebuild();
            _loadCatalog();
            loaded->finish();
        },
        [this, loaded](const std::exception&) {
            _loadCatalog();
            loaded->finish();
        });
    return loaded->future();
}

// Success and failure both raise the counter and rebuild, as the session titles depend on whether
// a catalog is held. On failure the old catalog is dropped too, so names seen earlier turn back
// into ids.
void DownloadsScreen::_loadCatalog() {
    whenDone(
        this, fetchCatalogOfState(_stateService),
        [this](CatalogResponse catalog) {
            _catalog = std::move(catalog);
            ++_finishedCatalogFetches;
            _rebuild();
        },
        [this](const std::exception&) {
            // Rows show bare ids; a refused token is left for the Catalog screen to drop.
            _catalog.reset();
            ++_finishedCatalogFetches;
            _rebuild();
        });
}

// Falls back to the id when no catalog is held or the app is not listed in it, so a title is
// available before the fetch ends.
QString DownloadsScreen::_nameForAppId(const std::string& appId) const {
    if (_catalog) {
        for (const CatalogApp& app : _catalog->apps) {
            if (app.id == appId) return text(app.name);
        }
    }
    return text(appId);
}

// --- this run's applications ---------------------------------------------------------------

void DownloadsScreen::_rebuild() {
    std::vector<std::string> ids;
    if (_loadedState) {
        std::set<std::string> seen;
        for (const std::string& id : _loadedState->session.updatedAppIds) {
            // Keeps the first occurrence and its place: ids a, b, a give rows a, b.
            if (seen.insert(id).second) ids.push_back(id);
        }
    }
    // Direct children only: deleting a row deletes its labels, so a list that also held the labels
    // would free them twice. The title pointers die with the rows and are cleared right after.
    qDeleteAll(_session->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    _sessionTitles.clear();
    for (const std::string& id : ids) {
        auto* row = new QWidget(_session);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(16, 8, 16, 8);
        rowLayout->setSpacing(2);
        QLabel* title = makeLabel(_nameForAppId(id), QStringLiteral("sessionTitle"), row);
        QFont font = title->font();
        font.setPixelSize(16);
        title->setFont(font);
        rowLayout->addWidget(title);
        rowLayout->addWidget(
            makeLabel(tr("Installed/Updated this session"), QStringLiteral("rowSubtitle"), row));
        _sessionBox->addWidget(row);
        _sessionTitles.push_back(title);
    }
    // Must come before _showEmptyText, which reads this widget's hidden flag.
    _session->setVisible(!ids.empty());
    _showEmptyText();
}

void DownloadsScreen::_showEmptyText() {
    // Only for a screen with nothing on it: not while a flow runs, waits or has failed.
    const bool empty = _session->isHidden() && _activeRows.isEmpty() && _failedRows.isEmpty() &&
                       _pausedRows.isEmpty();
    _empty->setVisible(empty);
}

// --- flows of this run ---------------------------------------------------------------------

void DownloadsScreen::_rebuildFlows() {
    const QList<FlowRecord> active = _flows->active();
    const QList<FlowRecord> failures = _flows->failures();
    bool ended = false;
    QSet<quint64> running;
    for (const FlowRecord& record : active) running.insert(record.serial);
    const QPointer<FlowProgressView> focusedView = focusedFlowView(this);
    // The app id is read before the sync because hiding the focused row moves the focus away. The
    // id, not the serial, is what ties the old view to the new one.
    const QString focusedApp = focusedView ? focusedView->appId() : QString();
    for (auto it = _activeRows.cbegin(); it != _activeRows.cend(); ++it) {
        // A row whose serial is no longer active counts as ended, whether the flow finished,
        // failed or was paused. This must run before syncRows erases that row.
        if (!running.contains(it.key())) ended = true;
    }
    syncRows(_activeRows, active, _activeBox,
             [this](const FlowRecord& record) { return _makeActiveRow(record); });
    syncRows(_failedRows, failures, _failedBox,
             [this](const FlowRecord& record) { return _makeFailedRow(record); });
    const QList<FlowRecord> paused = _flows->paused();
    syncRows(_pausedRows, paused, _pausedBox,
             [this](const FlowRecord& record) { return _makePausedRow(record); });
    for (auto it = _queueControls.begin(); it != _queueControls.end();) {
        // The controls are children of their row, so an entry kept after its row is dropped would
        // point to a deleted widget.
        it = _activeRows.contains(it.key()) ? std::next(it) : _queueControls.erase(it);
    }
    _showQueueControls(active);
    // The view is gone or hidden only if its row was dropped. If the row stayed, the focus is left
    // where the user put it.
    if (!focusedApp.isEmpty() && (!focusedView || !focusedView->isVisible())) {
        _focusFlowOf(focusedApp);
    }
    _activeHeading->setVisible(!active.isEmpty());
    _pausedHeading->setVisible(!paused.isEmpty());
    _failedHeading->setVisible(!failures.isEmpty());
    _pauseAll->setVisible(_flows->hasPausable());
    _resumeAll->setVisible(!paused.isEmpty());
    _showEmptyText();
    if (ended && _loadedState) {
        // A flow that ended may have installed or updated an app of this run.
        _loadedState->session.updatedAppIds = InstallService::sessionUpdatedIds();
        _rebuild();
    }
}

// Prefers the pause button, then cancel, and takes the first one that can be used. Views in hidden
// rows are passed over, since a dropped row still exists next to its replacement. With no match
// the focus is left alone.
void DownloadsScreen::_focusFlowOf(const QString& appId) {
    for (FlowProgressView* view : findChildren<FlowProgressView*>()) {
        if (view->appId() != appId || view->parentWidget()->isHidden()) continue;
        for (QPushButton* button : {view->pauseButton(), view->cancelButton()}) {
            if (button->isVisibleTo(this) && button->isEnabled()) {
                button->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
}

// Queue controls and shortcuts are made for every active flow, waiting or not, because the row is
// kept when the flow's turn comes; _showQueueControls then merely switches the controls. The
// parent is the list content, whose style sheet the row needs.
QWidget* DownloadsScreen::_makeActiveRow(const FlowRecord& record) {
    auto* row = new QFrame(_session->parentWidget());
    row->setObjectName(QStringLiteral("flowRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(8);
    QHBoxLayout* heading = flowHeading(record, row);
    // For a flow that waits its turn: its place in the queue.
    auto* controls = new QWidget(row);
    auto* buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    const quint64 serial = record.serial;
    // The lambda captures by reference and is used only within this function. The click handler
    // outlives it and so copies the serial and the action.
    const auto addButton = [&](const QString& label, const QString& name, const QString& tip,
                               auto action) {
        auto* button = new QPushButton(label, controls);
        button->setObjectName(name);
        // Set before the button is first shown, so the style sheet's property selector matches
        // when the style is applied.
        button->setProperty("queueButton", true);
        button->setAccessibleName(label);
        button->setAccessibleDescription(record.appName);
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, serial, action] { action(serial); });
        buttons->addWidget(button);
        return button;
    };
    addButton(tr("Move up"), QStringLiteral("moveUpButton"), tr("Move up (Ctrl+Up)"),
              [this](quint64 s) { _flows->moveUp(s); });
    addButton(tr("Move down"), QStringLiteral("moveDownButton"), tr("Move down (Ctrl+Down)"),
              [this](quint64 s) { _flows->moveDown(s); });
    addButton(tr("Start next"), QStringLiteral("startNextButton"), tr("Start next"),
              [this](quint64 s) { _flows->startNext(s); });
    controls->hide();
    heading->addWidget(controls);
    // Registered under the serial so _showQueueControls can reach it. A flow that becomes active
    // again gets a new row, and its new controls are entered here.
    _queueControls.insert(serial, controls);
    // The keys work wherever the focus is within the row.
    for (const auto& [key, up] : {std::pair{Qt::Key_Up, true}, std::pair{Qt::Key_Down, false}}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), row);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, serial, up] {
            if (up) {
                _flows->moveUp(serial);
            } else {
                _flows->moveDown(serial);
            }
        });
    }
    layout->addLayout(heading);
    layout->addWidget(new FlowProgressView(_flows, record.appId, row));
    return row;
}

// Places count waiting flows only. With active flows 7 (running), 8 and 9 (queued), 8 has place 0:
// it can move down (1 < 2) but not up or start next. 9 has place 1: it can move up or start next,
// but not down (2 < 2 fails).
void DownloadsScreen::_showQueueControls(const QList<FlowRecord>& active) {
    QList<quint64> queued;
    for (const FlowRecord& record : active) {
        if (record.queued) queued.push_back(record.serial);
    }
    for (const FlowRecord& record : active) {
        QWidget* controls = _queueControls.value(record.serial);
        if (!controls) continue;
        controls->setVisible(record.queued);
        if (!record.queued) continue;
        const qsizetype place = queued.indexOf(record.serial);
        // The buttons are found by the object names given in _makeActiveRow and used without a
        // null check, so a name changed there must be changed here too.
        controls->findChild<QPushButton*>(QStringLiteral("moveUpButton"))->setEnabled(place > 0);
        controls->findChild<QPushButton*>(QStringLiteral("moveDownButton"))
            ->setEnabled(place + 1 < queued.size());
        controls->findChild<QPushButton*>(QStringLiteral("startNextButton"))->setEnabled(place > 0);
    }
}

// Uses the same progress view as an active row but has no queue controls, so it adds nothing to
// _queueControls.
QWidget* DownloadsScreen::_makePausedRow(const FlowRecord& record) {
    auto* row = new QFrame(_session->parentWidget());
    row->setObjectName(QStringLiteral("flowRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(flowHeading(record, row));
    layout->addWidget(new FlowProgressView(_flows, record.appId, row));
    return row;
}

QWidget* DownloadsScreen::_makeFailedRow(const FlowRecord& record) {
    auto* row = new QFrame(_session->parentWidget());
    row->setObjectName(QStringLiteral("flowRow"));
    QLabel* error = makeLabel(translatedError(record.error), QStringLiteral("flowError"), row);
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* retry = new QPushButton(tr("Retry"), row);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setAccessibleDescription(record.appName);
    // The record is copied into the handler, because the list it came from is gone by the time the
    // button is clicked.
    connect(retry, &QPushButton::clicked, this, [this, record] { _retry(record); });

    // From here on this local hides the file's text() helper within the function.
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addLayout(flowHeading(record, row));
    text->addWidget(error);
    if (!record.nextStep.isEmpty()) {
        QLabel* nextStep = makeLabel(record.nextStep, QStringLiteral("flowNextStep"), row);
        nextStep->setWordWrap(true);
        text->addWidget(nextStep);
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(text, 1);
    layout->addWidget(retry);
    return row;
}

void DownloadsScreen::_retry(const FlowRecord& failed) {
    // Retried already (from a row that is on its way out): nothing to start.
    const QList<FlowRecord> failures = _flows->failures();
    if (std::none_of(failures.begin(), failures.end(),
                     [&](const FlowRecord& record) { return record.serial == failed.serial; })) {
        return;
    }
    // What the messages need is copied now: the flow ends later, when the failed row and the
    // record held by its button may be gone.
    const FlowKind kind = failed.kind;
    const QString name = failed.appName;
    const QString appId = failed.appId;
    const QString version = text(failed.app.latest.version);
    whenDone(
        this, _flows->retry(failed.serial),
        [this, kind, name, appId, version] {
            switch (kind) {
                case FlowKind::Install:
                    showLauncherSnackBar(this, tr("Installed: ") + name);
                    break;
                case FlowKind::Update:
                    showLauncherSnackBar(this, tr("Updated: %1 to %2").arg(name, version));
                    break;
                case FlowKind::Uninstall:
                    showLauncherSnackBar(this, tr("Uninstalled: ") + appId);
                    break;
                case FlowKind::Rollback:
                    showLauncherSnackBar(this, tr("Rolled back: ") + name);
                    break;
                case FlowKind::Move:
                    showLauncherSnackBar(this, tr("Moved: ") + name);
                    break;
            }
        },
        [this, kind, name](const std::exception& error) {
            // Pausing also ends the future with an exception, but the paused list already shows
            // it, so no message appears. A cancel gives a short notice, such as "Install canceled:
            // " and the name; anything else is shown as a failure with its error.
            if (isPaused(error)) return;
            if (isCanceled(error)) {
                showLauncherSnackBar(this, kindLabel(kind) + tr(" canceled: ") + name);
            } else {
                showFailureNotice(this, kindLabel(kind) + tr(" failed: "), error);
            }
        });
}
