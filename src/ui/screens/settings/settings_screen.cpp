/*
 * Builds the Settings screen, loads and saves state.json, and checks for and runs the launcher's
 * own update. Slow work runs on worker threads, and its callbacks store the result in fields such
 * as `_loadedState`, `_updateInfo` and `_statusText`, then call _redraw, which derives the widgets
 * from them. The state is loaded first and the first check follows, because the server's address
 * comes from the state. An update goes from _install through a confirmation to _runUpdate. The
 * destructor cancels and waits for the network jobs, which hold pointers into this object.
 */
#include "screens/settings/settings_screen.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <initializer_list>
#include <memory>
#include <mutex>

#include "flows/next_step.h"
#include "screens/error_translation.h"
#include "screens/screen_support.h"
#include "screens/settings/app_update_settings.h"
#include "screens/settings/desktop_settings.h"
#include "screens/settings/download_limit_section.h"
#include "screens/settings/folder_settings.h"
#include "screens/settings/language_settings.h"
#include "screens/settings/log_settings.h"
#include "screens/settings/self_update_progress_view.h"
#include "screens/settings/update_confirmation.h"
#include "services/api_service.h"
#include "services/launcher_log.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

namespace {

// Also serves as a mark: _redraw compares `_currentVersion` with it to tell whether the version
// has been found.
const QString kNotKnown = QStringLiteral("…");
const QString kNoUpdateInformation = QStringLiteral("—");

QString text(const std::string& value) { return QString::fromStdString(value); }

// The theme's outlined button: accent text inside a grey outline.
QString outlinedButtonStyle() {
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: 1px solid #8A8A93;"
               " %2 }"
               "QPushButton:hover { background: #22F4D200; }"
               "QPushButton:pressed { background: #44F4D200; }"
               "QPushButton:focus { border: 2px solid #FFFFFF; }")
        .arg(launcher_theme::kAccent.name(), launcherButtonShape());
}

// The icon with room after it: a styled button draws its text right against the icon.
QIcon iconWithGap(const QIcon& icon, const QWidget* widget) {
    constexpr int kSide = 16;
    constexpr int kGap = 8;
    const qreal ratio = widget->devicePixelRatioF();
    // The canvas is 24 by 16 in logical pixels, so 48 by 32 real ones at a ratio of 2, which keeps
    // the icon sharp. The button's icon size has to be the same 24 by 16, or the gap would be
    // scaled with the icon.
    QPixmap canvas(QSize(kSide + kGap, kSide) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(0, 0, kSide, kSide));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(canvas);
}

QPushButton* makeButton(const QString& label, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    // Enter activates the focused button as Space does.
    button->setAutoDefault(true);
    return button;
}

QLabel* makeLabel(const QString& label, QFont::Weight weight, int pixelSize, QWidget* parent) {
    auto* widget = new QLabel(label, parent);
    widget->setTextFormat(Qt::PlainText);
    QFont font = widget->font();
    font.setWeight(weight);
    // A size of 0 keeps the label's own font size.
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    widget->setFont(font);
    return widget;
}

// Text the user can select and copy, with the keyboard too. Server and file texts are shown
// as they are, never as markup.
QLabel* makeSelectableText(const QString& description, QWidget* parent) {
    auto* widget = new QLabel(parent);
    widget->setTextFormat(Qt::PlainText);
    widget->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    widget->setAccessibleDescription(description);
    return widget;
}

// Hands the run's newest report to the UI thread with at most one queued call at a time, so
// a fast download cannot flood the event queue; the UI always gets the latest figures.
class LatestProgress {
public:
    // Keeps the report; true when no delivery is under way and one must be queued.
    bool put(const FlowProgress& progress) {
        // Called on the update's thread. If three reports come before the UI gets to run, the
        // first call returns true and the next two false, and the one queued delivery then takes
        // the third report.
        std::lock_guard lock(_mutex);
        _latest = progress;
        const bool queue = !_queued;
        _queued = true;
        return queue;
    }

    FlowProgress take() {
        std::lock_guard lock(_mutex);
        // Cleared under the same lock that guards the report, so a report put right after this one
        // is taken queues a new delivery and is not left lying.
        _queued = false;
        return _latest;
    }

private:
    // Guards both fields below, which the update's thread and the UI thread share.
    std::mutex _mutex;
    FlowProgress _latest;
    bool _queued = false;
};

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent, SettingsScreenEnvironment environment)
    : QWidget(parent), _environment(std::move(environment)), _currentVersion(kNotKnown) {
    // The check and the run at once: they may overlap.
    _networkPool.setMaxThreadCount(2);
    // _redraw writes to the widgets without testing for null, so they must all exist first.
    _buildLayout();
    _redraw();

    // The first check follows the state's load, so that it asks the saved server.
    _load();
    _lookUpCurrentVersion();
}

QLabel* SettingsScreen::installRootDirText() const { return _folders->installRootDirText(); }

QLabel* SettingsScreen::downloadsDirText() const { return _folders->downloadsDirText(); }

void SettingsScreen::setFlows(RunningFlows* flows) { _folders->setFlows(flows); }

SettingsScreen::~SettingsScreen() {
    // Both tokens are canceled before the wait, so that a check and a run are asked to stop
    // together. The wait must end before the members go: the check holds a pointer to `_closing`,
    // and the run's progress callback holds `this`.
    _closing.cancel();
    if (_runCancel) _runCancel->cancel();
    _networkPool.waitForDone();
}

void SettingsScreen::_buildLayout() {
    // Made without a parent; the scroll area takes ownership in setWidget further down.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    const auto gap = [column](int height) { column->addSpacing(height); };
    // Lays the widgets out from the left at their own width; the stretch takes up the rest of the
    // row.
    const auto addRow = [column](std::initializer_list<QWidget*> widgets, int spacing = 12) {
        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        for (QWidget* widget : widgets) row->addWidget(widget);
        row->addStretch(1);
        column->addLayout(row);
    };

    auto* urlLabel = makeLabel(tr("API base URL"), QFont::Medium, 0, content);
    column->addWidget(urlLabel);
    _urlField = new QLineEdit(content);
    _urlField->setPlaceholderText(tr("e.g. %1").arg(text(kDefaultApiBaseUrl)));
    _urlField->setAccessibleName(urlLabel->text());
    _urlField->setMinimumHeight(36);
    _urlField->setMaximumWidth(720);
    urlLabel->setBuddy(_urlField);
    column->addWidget(_urlField);
    _saveButton = makeButton(tr("Save"), launcherRaisedStyle(), content);
    connect(_saveButton, &QPushButton::clicked, this, &SettingsScreen::_save);
    addRow({_saveButton});

    gap(16);
    _folders = new FolderSettings(content);
    _folders->setMaximumWidth(720);
    // Folders are saved by the section itself. Without this copy the next _redraw would put the
    // earlier folders back on screen.
    connect(_folders, &FolderSettings::stateSaved, this,
            [this](const AppState& saved) { _loadedState = saved; });
    column->addWidget(_folders);
    gap(8);
    _stateFolderButton = makeButton(tr("Open state.json location"), outlinedButtonStyle(), content);
    _stateFolderButton->setIcon(iconWithGap(style()->standardIcon(QStyle::SP_DirOpenIcon), this));
    // The size of the canvas from iconWithGap: 16 for the icon and 8 for the gap.
    _stateFolderButton->setIconSize(QSize(24, 16));
    connect(_stateFolderButton, &QPushButton::clicked, this, &SettingsScreen::_showStateFolder);
    addRow({_stateFolderButton});

    gap(24);
    _appUpdates = new AppUpdateSettings(content);
    column->addWidget(_appUpdates);

    gap(24);
    _desktop = new DesktopSettings(content);
    column->addWidget(_desktop);

    gap(24);
    _downloadLimit = new DownloadLimitSection(_environment.rateLimit, content);
    column->addWidget(_downloadLimit);

    gap(24);
    _language = new LanguageSettings(content);
    column->addWidget(_language);

    gap(24);
    _log = new LogSettings(content);
    column->addWidget(_log);

    gap(24);
    column->addWidget(makeLabel(tr("Client Update"), QFont::Bold, 20, content));
    gap(4);
    _currentVersionText = makeSelectableText(tr("Current version"), content);
    addRow({makeLabel(tr("Current version: "), QFont::Normal, 0, content), _currentVersionText}, 0);
    _latestVersionText = makeSelectableText(tr("Latest version"), content);
    auto* latestVersionLabel = makeLabel(tr("Latest version: "), QFont::Normal, 0, content);
    addRow({latestVersionLabel, _latestVersionText}, 0);
    _packageManagerNote =
        makeLabel(tr("Updates are installed by your package manager"), QFont::Normal, 0, content);
    _packageManagerNote->setObjectName(QStringLiteral("packageManagerNote"));
    _packageManagerNote->setWordWrap(true);
    column->addWidget(_packageManagerNote);
    gap(4);
    _checkButton = makeButton(tr("Check updates"), launcherRaisedStyle(), content);
    connect(_checkButton, &QPushButton::clicked, this, &SettingsScreen::_check);
    _installButton = makeButton(tr("Install update"), launcherRaisedStyle(), content);
    connect(_installButton, &QPushButton::clicked, this, &SettingsScreen::_install);
    addRow({_checkButton, _installButton});
    _statusLabel = new QLabel(content);
    _statusLabel->setObjectName(QStringLiteral("updateStatus"));
    _statusLabel->setTextFormat(Qt::PlainText);
    _statusLabel->setWordWrap(true);
    column->addWidget(_statusLabel);
    _updateProgress = new SelfUpdateProgressView(content);
    _updateProgress->setMaximumWidth(560);
    connect(_updateProgress, &ProgressPanel::cancelRequested, this, [this] {
        // There is a token only while a run is under way. Canceling merely asks: the run ends
        // later through the failure callback in _runUpdate, which takes the panel away.
        if (!_runCancel) return;
        _runCancel->cancel();
        _updateProgress->showCanceling();
    });
    column->addWidget(_updateProgress);
    column->addStretch(1);

    // The package manager updates this launcher: the note stands where the check would be.
    _packageManagerNote->setVisible(!_environment.selfUpdate);
    if (!_environment.selfUpdate) {
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 latestVersionLabel, _latestVersionText, _checkButton, _installButton}) {
            // Hidden rather than left out, so _redraw can set their texts without asking which
            // kind of launcher this is. It does not change their visibility, so they stay hidden.
            widget->hide();
        }
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// Has to be called after any change to the fields it reads. It changes none of them itself, so
// calling it once too often does no harm.
void SettingsScreen::_redraw() {
    _folders->showState(_loadedState);
    _currentVersionText->setText(_currentVersion);
    _latestVersionText->setText(_updateInfo ? text(_updateInfo->latestVersion)
                                            : kNoUpdateInformation);
    _checkButton->setText(_checking ? tr("Checking…") : tr("Check updates"));
    _checkButton->setEnabled(!_checking);
    _installButton->setText(_installing ? tr("Installing…") : tr("Install update"));
    _installButton->setEnabled(_canInstallUpdate() && !_installing);
    _updateProgress->setVisible(_installing);
    // "You have the latest version", or why there is nothing to tell.
    QString status = _statusText;
    // A text set by a check or a run goes first. Otherwise, with 1.4.0 running and 1.4.0 as the
    // latest, the comparison is not below zero, nothing can be installed and the user is told so.
    // While the current version is unknown, nothing is claimed.
    if (status.isEmpty() && _updateInfo && !_canInstallUpdate() && _currentVersion != kNotKnown) {
        status = tr("You have the latest version");
    }
    if (_checking) status.clear();
    // Screen readers are told only when the words differ, so the many redraws do not make them
    // repeat the same status.
    if (_statusLabel->text() != status) {
        _statusLabel->setText(status);
        QAccessibleEvent event(_statusLabel, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    _statusLabel->setVisible(!status.isEmpty());
}

// No state, no token and an empty token all count as not logged in.
bool SettingsScreen::_isGuest() const {
    return !_loadedState || !_loadedState->auth.jwt || _loadedState->auth.jwt->empty();
}

std::string SettingsScreen::_effectiveBaseUrl() const {
    // Before the state is loaded, or when it cannot be read, the address comes from the
    // environment.
    return _loadedState ? apiBaseUrlFromState(&*_loadedState) : _environment.baseUrlBeforeLoad;
}

bool SettingsScreen::_canInstallUpdate() const {
    // Only a strictly newer version counts: an equal or older one on the server is not offered.
    return _updateInfo &&
           compareVersions(_currentVersion.toStdString(), _updateInfo->latestVersion) < 0;
}

void SettingsScreen::_load() {
    whenDone(
        this, QtConcurrent::run([service = _stateService]() mutable { return service.load(); }),
        [this](const AppState& state) {
            _loadedState = state;
            const QString stored = text(state.settings.apiBaseUrl);
            // A blank stored address shows the default in the field; the file is not changed by
            // that.
            _urlField->setText(stored.trimmed().isEmpty() ? text(kDefaultApiBaseUrl) : stored);
            _redraw();
            // A check the user started before the state arrived counts as the first one and is not
            // repeated.
            if (!_checkedOnce) _check();
        },
        // A state that cannot be read leaves the field empty and the folders unknown; the
        // check then asks the server of no loaded state.
        [this](const std::exception&) {
            if (!_checkedOnce) _check();
        });
}

void SettingsScreen::_lookUpCurrentVersion() {
    // When the lookup fails the version stays "…", which also keeps "You have the latest version"
    // from being shown.
    whenDone(
        this, QtConcurrent::run(_environment.currentVersion),
        [this](const std::string& version) {
            _currentVersion = text(version);
            _redraw();
        },
        [](const std::exception&) {});
}

void SettingsScreen::_save() {
    // Read and trimmed here, since widgets may be used on the UI thread only; the worker gets the
    // plain string.
    const std::string url = _urlField->text().trimmed().toStdString();
    whenDone(
        this, QtConcurrent::run([service = _stateService, url]() mutable {
            // Only the URL changes; every other field stays as it is in the file now.
            return service.update([&](const AppState& state) {
                return state.copyWith(state.settings.copyWith(url));
            });
        }),
        [this](const AppState& saved) {
            // The new address takes effect with the next check or update, as both ask
            // _effectiveBaseUrl. Saving does not start a check.
            _loadedState = saved;
            _redraw();
            showLauncherSnackBar(this, tr("Settings saved"));
        },
        // Nothing is said when the file cannot be read or written.
        [](const std::exception&) {});
}

// Returns a function that holds its own copy of what it needs and not `this`, so it can run on a
// worker and be run a second time.
std::function<std::string()> SettingsScreen::_stateDirectoryLookup() const {
    if (_environment.stateDirectory) return _environment.stateDirectory;
    return [service = _stateService]() mutable { return service.getStateDirectory(); };
}

void SettingsScreen::_showStateFolder() {
    const auto lookup = _stateDirectoryLookup();
    whenDone(
        this, QtConcurrent::run(lookup),
        [this](const std::string& folder) {
            showLauncherSnackBar(this, tr("Path: ") + text(folder));
        },
        [this, lookup](const std::exception& error) {
            // Ask once more, to say where the file should be; a second failure says nothing.
            whenDone(
                this, QtConcurrent::run(lookup),
                [this, failure = errorText(error)](const std::string& folder) {
                    showLauncherSnackBar(this, tr("Error: %1. Path: %2").arg(failure, text(folder)),
                                         launcher_theme::kRed);
                },
                [](const std::exception&) {});
        });
}

// One check at a time, and none where a package manager does the updates. Both callbacks clear
// `_checking`; if one did not, the button would stay at "Checking…".
void SettingsScreen::_check() {
    if (_checking || !_environment.selfUpdate) return;
    _checking = true;
    _checkedOnce = true;
    _redraw();
    // Worked out on the UI thread and copied into the job, so a save during the check does not
    // change the server it asks.
    _lastCheckBaseUrl = _effectiveBaseUrl();
    whenDone(
        this,
        QtConcurrent::run(&_networkPool,
                          [baseUrl = _lastCheckBaseUrl, closing = &_closing] {
                              // The job holds a bare pointer to `_closing`, which is why it runs
                              // in `_networkPool`: that is the pool the destructor waits for.
                              return ClientUpdateService(baseUrl).checkForUpdate(closing);
                          }),
        [this](const ClientUpdateService::Check& check) {
            // No answer replaces an earlier one too: the latest version goes back to "—".
            _updateInfo = check.info;
            _checking = false;
            if (check.info) {
                // Also removes the message of an earlier failed check, so that _redraw can say
                // that this is the latest version.
                _statusText.clear();
            } else if (check.unauthorized && _isGuest()) {
                // The hint to log in is for guests only. A logged-in user whose request is refused
                // gets the failure text of the branch below.
                _statusText = tr("Log in to install launcher updates");
            } else {
                _statusText =
                    tr("Could not check for updates: ") + translatedError(text(check.failure));
            }
            _redraw();
        },
        [this](const std::exception& error) {
            _checking = false;
            // Unlike a check that ends without an answer, an exception leaves `_updateInfo` as it
            // was, so a version found earlier stays on show.
            _statusText = tr("Could not check for updates: ") + errorText(error);
            _redraw();
        });
}

void SettingsScreen::_install() {
    if (!_environment.selfUpdate || !_canInstallUpdate() || !_updateInfo || _installing) return;
    // A copy, because a check may replace `_updateInfo` while the dialog is open. The user then
    // gets the version the dialog named.
    const ClientUpdateInfo info = *_updateInfo;

    auto* dialog = new UpdateConfirmation(text(info.latestVersion), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, info] { _runUpdate(info); });
    // Does not block; the update starts only when `accepted` is sent.
    dialog->open();
}

void SettingsScreen::_runUpdate(const ClientUpdateInfo& info) {
    // Tested again, since time passes between opening the dialog and its answer.
    if (_installing || !_environment.selfUpdate) return;
    _installing = true;
    _statusText.clear();
    // Clears the figures and the "Canceling…" of an earlier run before _redraw makes the panel
    // visible.
    _updateProgress->reset();
    // Each run gets a fresh token, as the one of a canceled run stays canceled. The job holds a
    // share of it, so the token lives on when `_runCancel` is reset.
    _runCancel = std::make_shared<CancelToken>();
    _redraw();

    // Shared by the progress callback and the calls it queues, which may outlast the run.
    auto latest = std::make_shared<LatestProgress>();
    // Runs on the update's thread; the screen waits for that thread before it goes.
    ClientUpdateService::ProgressCallback progress = [this, latest](const FlowProgress& report) {
        // False means that a delivery is already queued; it will pick up this newer report.
        if (!latest->put(report)) return;
        QMetaObject::invokeMethod(
            this,
            [this, latest] {
                // A queued call can arrive after the run has failed; it is then dropped, since the
                // panel is hidden.
                if (_installing) _updateProgress->showProgress(latest->take());
            },
            Qt::QueuedConnection);
    };
    whenDone(
        this,
        QtConcurrent::run(
            &_networkPool,
            [service = _stateService, baseUrl = _effectiveBaseUrl(), info,
             exitProcess = _environment.exitProcess, currentVersion = _environment.currentVersion,
             progress, cancel = _runCancel, rateLimit = _environment.rateLimit]() mutable {
                // Read from the file again, so the run uses the token and the downloads folder as
                // they are now and not as the screen last loaded them.
                const AppState state = service.load();
                // The run refuses what the screen would not offer: the version shown as current.
                const UpdateTrust trust(UpdatePublicKey::builtIn(), currentVersion);
                ClientUpdateService update(baseUrl, trust);
                update.setRateLimit(rateLimit);
                update.runUpdate(state.auth.jwt, service.downloadsDirOf(state.settings), info,
                                 exitProcess, progress, cancel.get());
            }),
        // Success ends the launcher; there is nothing to do here.
        [] {},
        [this](const std::exception& error) {
            // Both are reset before _redraw, which hides the panel and enables the install button
            // again for another try.
            _installing = false;
            _runCancel.reset();
            LauncherLog::write(
                std::string(isCanceled(error) ? "Self-update canceled: " : "Self-update failed: ") +
                error.what());
            // Canceling is the user's own wish: it is logged above, but gets a plain snack bar
            // instead of the failure notice.
            if (isCanceled(error)) {
                _redraw();
                showLauncherSnackBar(this, tr("Update canceled"));
                return;
            }
            // A server that gives its packages to logged-in users only: say how to get them.
            if (nextStepFor(error) ==
                    QCoreApplication::translate("NextStep", "Log in to download this app") &&
                _isGuest()) {
                // The test above compares translated sentences, so its source text and its
                // "NextStep" context have to match what nextStepFor returns. If either is reworded
                // alone, this hint no longer appears.
                _statusText = tr("Log in to install launcher updates");
            }
            _redraw();
            // The notice is shown in both cases; the hint to log in stays in the status line after
            // the notice has gone.
            showFailureNotice(this, tr("Update failed: "), error);
        });
}
