/*
 * Shows and changes the two app folders, moves installed apps into the install folder, and keeps
 * one check box in step with settings.json. The widgets are drawn from `_state`, which showState
 * replaces as a whole. A picked folder goes through _pick and _save to a worker thread, and the
 * saved state comes back to be shown and is sent out through stateSaved. If that leaves apps
 * outside the new install folder, the user is offered the same move that the button starts.
 * `_moving` spans one batch of moves and keeps a second one from starting.
 */
#include "screens/settings/folder_settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <memory>

#include "flows/running_flows.h"
#include "screens/screen_support.h"
#include "services/settings_service.h"
#include "theme/launcher_theme.h"
#include "when_done.h"
#include "widgets/launcher_dialog.h"

namespace {

// Stands in for both folder paths while there is no state.
const QString kNotKnown = QStringLiteral("…");

// Reads the bytes as UTF-8, which is what the toStdString calls in this code produce on the way
// back.
QString text(const std::string& value) { return QString::fromStdString(value); }

QPushButton* makeButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setStyleSheet(launcherRaisedStyle());
    button->setCursor(Qt::PointingHandCursor);
    // With auto-default on, Enter presses the focused button, not only Space.
    button->setAutoDefault(true);
    // A push button's own focus policy depends on the style, so it is set outright: Tab and a
    // click both give it focus.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Only the weight is changed on a copy of the label's own font, so family and size stay those of
// the theme.
QLabel* makeHeading(const QString& label, QWidget* parent) {
    auto* widget = new QLabel(label, parent);
    widget->setTextFormat(Qt::PlainText);
    QFont font = widget->font();
    font.setWeight(QFont::Medium);
    widget->setFont(font);
    return widget;
}

// A folder as the user picked it and as it is compared: clean, with the platform's separators.
QString cleanFolder(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

// The moves of one "Move all": counted as they end, told once all have.
struct MoveAllTally {
    // Moves that have not ended yet. It starts at the number of apps and goes down by one for each
    // end, whether moved, failed or canceled.
    int pending = 0;
    int moved = 0;
    // A canceled move is in neither count. Of five apps with three moved, one failed and one
    // canceled, the summary says "Moved 3 apps, 1 failed".
    int failed = 0;
};

}  // namespace

FolderSettings::FolderSettings(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Builds one heading with its path and "Change…" button. The pointers are taken by reference
    // because the lambda fills in the members themselves; it is used only inside the constructor,
    // so capturing by reference is enough.
    const auto folderRow = [&](const QString& key, QLabel*& shown, QPushButton*& change) {
        column->addWidget(makeHeading(key, this));
        shown = new QLabel(this);
        shown->setTextFormat(Qt::PlainText);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        shown->setAccessibleDescription(key);
        change = makeButton(tr("Change…"), this);
        change->setAccessibleName(change->text());
        // Both buttons read "Change…", so the description is what tells a screen reader which
        // folder each one belongs to.
        change->setAccessibleDescription(key);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(shown, 1);
        row->addWidget(change);
        column->addLayout(row);
    };
    folderRow(tr("installRootDir"), _installRootDirText, _changeInstallRoot);
    _moveAll = makeButton(tr("Move all"), this);
    _moveAll->setAccessibleName(_moveAll->text());
    _moveAll->setAccessibleDescription(tr("Move installed apps to the install folder"));
    _moveAll->setEnabled(false);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(_moveAll);
    moveRow->addStretch(1);
    column->addLayout(moveRow);
    column->addSpacing(8);
    folderRow(tr("downloadsDir"), _downloadsDirText, _changeDownloads);
    column->addSpacing(8);
    _keepPrevious = new QCheckBox(tr("Keep the previous version after an update"), this);
    _keepPrevious->setAccessibleName(_keepPrevious->text());
    _keepPrevious->setFocusPolicy(Qt::StrongFocus);
    _keepPrevious->setEnabled(false);  // until settings.json is read
    column->addWidget(_keepPrevious);

    connect(_changeInstallRoot, &QPushButton::clicked, this,
            [this] { _pick(Folder::InstallRoot); });
    connect(_changeDownloads, &QPushButton::clicked, this, [this] { _pick(Folder::Downloads); });
    connect(_moveAll, &QPushButton::clicked, this, &FolderSettings::_startMoveAll);
    // `clicked` comes only from the user. With `toggled`, the setChecked calls after a load or a
    // save would themselves start another save.
    connect(_keepPrevious, &QCheckBox::clicked, this, &FolderSettings::_saveKeepPrevious);
    // Puts the widgets into their state for "nothing loaded". It writes to the labels and buttons,
    // so it has to come after all of them are made.
    showState(std::nullopt);
    _loadKeepPrevious();
}

void FolderSettings::setFlows(RunningFlows* flows) {
    _flows = flows;
    // Hands the kept state back to showState just to redraw: whether "Move all" is visible and
    // enabled depends on `_flows`.
    showState(_state);
}

// The install folder in the form used for comparing, or an empty string while there is no state.
QString FolderSettings::_installRoot() const {
    return _state ? cleanFolder(text(_stateService.installRootDirOf(_state->settings))) : QString();
}

// An app belongs in the folder named after its id directly under the install folder. With the root
// D:\Apps, the app "demo" is in place at D:\Apps\demo and is listed when its installDir is
// D:\Old\demo. The result is worked out anew at each call, so it follows the newest state.
std::vector<std::string> FolderSettings::_appsElsewhere() const {
    std::vector<std::string> ids;
    if (!_state) return ids;
    const QString root = _installRoot();
    for (const auto& [id, entry] : _state->installedApps.items()) {
        // Entries that are not installed, or that have no folder recorded, have nothing to move.
        if (!entry.installed || entry.installDir.empty()) continue;
        // Both sides go through cleanFolder, so a trailing slash, a doubled separator or the other
        // kind of slash does not make an app count as elsewhere.
        if (cleanFolder(text(entry.installDir)) !=
            cleanFolder(root + QLatin1Char('/') + text(id))) {
            ids.push_back(id);
        }
    }
    return ids;
}

void FolderSettings::showState(const std::optional<AppState>& state) {
    _state = state;
    _installRootDirText->setText(state ? text(_stateService.installRootDirOf(state->settings))
                                       : kNotKnown);
    _downloadsDirText->setText(state ? text(_stateService.downloadsDirOf(state->settings))
                                     : kNotKnown);
    // The change buttons need a state: _pick starts the dialog at the label's text, which is "…"
    // until then.
    _changeInstallRoot->setEnabled(state.has_value());
    _changeDownloads->setEnabled(state.has_value());
    _moveAll->setVisible(_flows != nullptr);
    // Needs somewhere to run the moves, no batch under way and at least one app out of place.
    // `_state` is already replaced above, so _appsElsewhere judges the new state.
    _moveAll->setEnabled(_flows && !_moving && !_appsElsewhere().empty());
    _moveAll->setText(_moving ? tr("Moving…") : tr("Move all"));
    // The accessible name does not follow the text by itself once it has been set, so it is
    // renewed with every change of the label.
    _moveAll->setAccessibleName(_moveAll->text());
}

QFileDialog* FolderSettings::folderPicker() const {
    // Finds the dialog by the object name that _pick gives it, so no pointer is kept that could
    // outlive the dialog.
    return findChild<QFileDialog*>(QStringLiteral("folderPicker"), Qt::FindDirectChildrenOnly);
}

QWidget* FolderSettings::moveAllDialog() const {
    return findChild<QDialog*>(QStringLiteral("moveAllDialog"), Qt::FindDirectChildrenOnly);
}

void FolderSettings::_pick(Folder folder) {
    // One picker at a time, for either folder.
    if (folderPicker()) return;
    const QString current =
        folder == Folder::InstallRoot ? _installRootDirText->text() : _downloadsDirText->text();
    auto* picker =
        new QFileDialog(this, folder == Folder::InstallRoot ? tr("Choose the install folder")
                                                            : tr("Choose the downloads folder"));
    picker->setObjectName(QStringLiteral("folderPicker"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setDirectory(current);
    connect(picker, &QFileDialog::fileSelected, this,
            [this, folder](const QString& path) { _save(folder, cleanFolder(path)); });
    // open() returns at once and leaves the event loop running; the choice arrives later through
    // fileSelected, and a canceled dialog saves nothing.
    picker->open();
}

void FolderSettings::_save(Folder folder, const QString& path) {
    const std::string value = path.toStdString();
    const bool installRoot = folder == Folder::InstallRoot;
    // The worker gets its own copy of the service and of the values, so it does not read the
    // widget's members from another thread.
    whenDone(
        this, QtConcurrent::run([service = _stateService, value, installRoot]() mutable {
            // Only this folder changes; every other field stays as it is in the file now.
            return service.update([&](const AppState& state) {
                StateSettings settings = state.settings;
                (installRoot ? settings.installRootDir : settings.downloadsDir) = value;
                return state.copyWith(settings);
            });
        }),
        [this, installRoot](const AppState& saved) {
            showState(saved);
            emit stateSaved(saved);
            showLauncherSnackBar(this, tr("Settings saved"));
            // Comes after showState, because _appsElsewhere compares with the folder in `_state`,
            // which has to be the saved one by now.
            if (installRoot && _flows && !_appsElsewhere().empty()) _offerMoveAll();
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Saving failed: "), error);
        });
}

void FolderSettings::_offerMoveAll() {
    const int count = static_cast<int>(_appsElsewhere().size());
    auto* dialog = new LauncherDialog(tr("Move all"), this);
    dialog->setObjectName(QStringLiteral("moveAllDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString apps =
        count == 1 ? tr("the installed app") : tr("the %1 installed apps").arg(count);
    // Both values are filled in by one arg call. With two calls in a row, a "%2" inside the first
    // text would be replaced as well.
    auto* question = new QLabel(tr("Move %1 to %2?").arg(apps, _installRoot()), dialog);
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    dialog->content()->addWidget(question);
    QPushButton* later = dialog->addAnswer(tr("Not now"), LauncherDialog::Answer::Dismiss);
    QPushButton* move = dialog->addAnswer(tr("Move all"), LauncherDialog::Answer::Confirm);
    // The answer that changes nothing is the default and gets the focus, so pressing Enter right
    // away does not start the moves.
    later->setDefault(true);
    connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(move, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) _startMoveAll();
    });
    dialog->open();
    later->setFocus();
}

void FolderSettings::_startMoveAll() {
    if (!_flows || _moving) return;
    // Collected again rather than taken from the offer, since the state may have changed while the
    // dialog was open.
    const std::vector<std::string> ids = _appsElsewhere();
    if (ids.empty()) return;
    // Fixed for the whole batch: changing the install folder meanwhile does not split the apps
    // between two roots.
    const QString root = _installRoot();
    _moving = true;
    // Redraws with `_moving` set, which disables the button and turns its label into "Moving…".
    showState(_state);
    auto tally = std::make_shared<MoveAllTally>();
    // Set in full before the first move is handed over, so an early end cannot bring the count to
    // zero while others are still to be queued.
    tally->pending = static_cast<int>(ids.size());
    // Called once at the end of each move; only the last call goes past the first line. The shared
    // tally lives as long as a callback still holds it.
    const auto ended = [this, tally] {
        if (--tally->pending > 0) return;
        _moving = false;
        // The state as the moves left it.
        whenDone(
            this, QtConcurrent::run([service = _stateService]() mutable { return service.load(); }),
            [this](const AppState& state) {
                showState(state);
                emit stateSaved(state);
            },
            [this](const std::exception&) { showState(_state); });
        QString summary =
            tally->moved == 1 ? tr("Moved 1 app") : tr("Moved %1 apps").arg(tally->moved);
        if (tally->failed > 0) summary += tr(", %1 failed").arg(tally->failed);
        showLauncherSnackBar(
            this, summary,
            tally->failed > 0 ? std::optional<QColor>(launcher_theme::kRed) : std::nullopt);
    };
    // Queued one after another in the flow record: each shows its progress and can be canceled
    // on its card and in Downloads; a failure does not stop the rest.
    for (const std::string& id : ids) {
        whenDone(
            this, _flows->move(text(id), text(id), root),
            [tally, ended] {
                // Counted before ended() is called, because the last call reads the totals for the
                // summary.
                ++tally->moved;
                ended();
            },
            [tally, ended](const std::exception& error) {
                if (!isCanceled(error)) ++tally->failed;
                ended();
            });
    }
}

void FolderSettings::_loadKeepPrevious() {
    // The check box was disabled by the constructor and is enabled on both ways out: with the
    // saved value, or with the default of LauncherSettings when the file cannot be read.
    whenDone(
        this, QtConcurrent::run([] { return SettingsService().load(); }),
        [this](const LauncherSettings& settings) {
            _keepPrevious->setChecked(settings.keepPreviousVersion);
            _keepPrevious->setEnabled(true);
        },
        [this](const std::exception&) {
            _keepPrevious->setChecked(LauncherSettings{}.keepPreviousVersion);
            _keepPrevious->setEnabled(true);
        });
}

void FolderSettings::_saveKeepPrevious(bool keep) {
    whenDone(
        this, QtConcurrent::run([keep] {
            // The change is applied to the settings that update hands in, so the other fields are
            // carried over from there and not from an older copy.
            return SettingsService().update([keep](const LauncherSettings& current) {
                LauncherSettings changed = current;
                changed.keepPreviousVersion = keep;
                return changed;
            });
        }),
        [this](const LauncherSettings& saved) {
            _keepPrevious->setChecked(saved.keepPreviousVersion);
            showLauncherSnackBar(this, tr("Settings saved"));
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Saving failed: "), error);
            // The box already shows the user's click, so the value is read again to bring it back
            // to what is stored.
            _loadKeepPrevious();
        });
}
