/*
 * Shows the installed applications as cards that can be searched, filtered and sorted, and carries
 * out what a card or its menu asks for. A worker thread reads the saved state, the kept previous
 * versions and the shortcuts; the list appears from these, and the catalog adds titles and updates
 * when its fetch ends. Both results go through _rebuild, which makes the rows, and _showView,
 * which passes the matching ones to the card list in order. Actions that change an app run as
 * flows or worker tasks and, on success, load the state again before the notice appears.
 */
#include "screens/home/home_page.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "errors.h"
#include "files/folder_size.h"
#include "flows/running_flows.h"
#include "flows/update_batch.h"
#include "net/api_defaults.h"
#include "screens/home/home_card_list.h"
#include "screens/home/installed_sizes.h"
#include "screens/home/verify_files_dialog.h"
#include "services/api_service.h"
#include "services/launch_service.h"
#include "services/previous_version.h"
#include "services/rollback_service.h"
#include "services/shortcut_service.h"
#include "theme/launcher_theme.h"
#include "when_done.h"
#include "widgets/launcher_dialog.h"
#include "widgets/library_toolbar.h"
#include "widgets/menu_placement.h"

namespace {

// "Shortcuts: Desktop, Start menu", or the part that the app has; empty without any.
QString shortcutsText(const std::map<std::string, std::vector<ShortcutPlace>>& shortcuts,
                      const std::string& id) {
    const auto found = shortcuts.find(id);
    if (found == shortcuts.end() || found->second.empty()) return {};
    QStringList places;
    for (const ShortcutPlace place : found->second) {
        places << (place == ShortcutPlace::Desktop
                       ? QCoreApplication::translate("HomePage", "Desktop")
                       : QCoreApplication::translate("HomePage", "Start menu"));
    }
    return QCoreApplication::translate("HomePage", "Shortcuts: %1")
        .arg(places.join(QStringLiteral(", ")));
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

HomePage::HomePage(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows), _sizes(new InstalledSizes(flows, this)) {
    _empty = new QLabel(tr("No installed applications."), this);
    _empty->setAlignment(Qt::AlignCenter);
    auto* listPage = new QWidget(this);
    _toolbar = new LibraryToolbar({{tr("All apps"), LibraryFilter::All},
                                   {tr("Updates available"), LibraryFilter::UpdatesAvailable}},
                                  {{tr("Default order"), LibrarySort::Listed},
                                   {tr("Sort by name"), LibrarySort::Name},
                                   {tr("Recently updated"), LibrarySort::Recent},
                                   {tr("Size on disk"), LibrarySort::Size}},
                                  listPage);
    connect(_toolbar, &LibraryToolbar::changed, this, [this] {
        _showView();
        // setRows keeps the scroll position, which belonged to the former selection; a new query,
        // filter or order starts at its top.
        _cardList->verticalScrollBar()->setValue(0);
    });
    _updateAllButton = new QPushButton(_toolbar);
    _updateAllButton->setObjectName(QStringLiteral("updateAllButton"));
    _updateAllButton->setStyleSheet(launcherBlueInstallStyle());
    _updateAllButton->setCursor(Qt::PointingHandCursor);
    _updateAllButton->setVisible(false);
    connect(_updateAllButton, &QPushButton::clicked, this, &HomePage::_updateAll);
    _toolbar->row()->addWidget(_updateAllButton);
    _cardList = new HomeCardList(flows, listPage);
    // Both connections must exist before the first rows arrive. The list announces a card only
    // when it makes it, so a card made earlier would have buttons that do nothing.
    connect(_cardList, &HomeCardList::cardCreated, this, &HomePage::_connectCard);
    connect(_cardList, &HomeCardList::cardBound, this, &HomePage::_showSize);
    _noMatch = new LibraryNoMatch(_toolbar, listPage);
    _listPages = new QStackedWidget(listPage);
    _listPages->addWidget(_cardList);
    _listPages->addWidget(_noMatch);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 8, 0, 0);
    listLayout->setSpacing(4);
    listLayout->addWidget(_toolbar);
    listLayout->addWidget(_listPages, 1);

    _pages = new QStackedWidget(this);
    // The order matters: _rebuild selects page 0 for no installed apps and page 1 for the list.
    _pages->addWidget(_empty);
    _pages->addWidget(listPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);

    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("cardMenu"));

    connect(_flows, &RunningFlows::changed, _cardList, &HomeCardList::flowChanged);
    _resort = new QTimer(this);
    _resort->setSingleShot(true);
    // Each start() restarts the wait, so a burst of measured sizes leads to one new sort. Sizes
    // arriving at 0, 100 and 200 ms sort the list once, at about 350 ms.
    _resort->setInterval(150);
    connect(_resort, &QTimer::timeout, this, &HomePage::_showView);
    connect(_sizes, &InstalledSizes::measured, this, [this](const QString& appId) {
        // An app out of view has no card to refresh; its size is asked for again when a card is
        // bound to it.
        if (HomeAppCard* card = _cardList->boundCard(appId)) _showSize(card);
        if (_toolbar->sort() == LibrarySort::Size) _resort->start();
    });

    _load();
}

void HomePage::setInputs(int selectedIndex, ReloadCallback reload) {
    // Compared before the index is overwritten. Going from 2 to 0 loads again; staying at 0 or
    // going from 0 to 2 does not.
    const bool cameBack = selectedIndex != _selectedIndex && selectedIndex == 0;
    _selectedIndex = selectedIndex;
    _reload = std::move(reload);
    if (cameBack) _load();
}

void HomePage::refresh() { _load(); }

QList<HomeAppCard*> HomePage::cards() const { return _cardList->visibleCards(); }

HomeAppCard* HomePage::card(const QString& appId) const { return _cardList->boundCard(appId); }

int HomePage::rowCount() const { return _cardList->rowCount(); }

QDialog* HomePage::uninstallDialog() const {
    // Only a direct child with this name counts. The dialog deletes itself after closing, so the
    // result is null when no question is open and must not be kept.
    return findChild<QDialog*>(QStringLiteral("uninstallDialog"), Qt::FindDirectChildrenOnly);
}

// --- loading -------------------------------------------------------------------------------

QFuture<void> HomePage::_load() {
    // Completes once the state is taken (or failed to load); the catalog follows on its own.
    auto loaded = std::make_shared<QPromise<void>>();
    // Both handlers below finish this promise, a failed load included, so that _reloadThen goes on
    // in either case instead of waiting forever.
    loaded->start();
    struct Loaded {
        AppState state;
        std::unordered_map<std::string, std::string> previousVersions;
        std::map<std::string, std::vector<ShortcutPlace>> shortcuts;
    };
    whenDone(
        this, QtConcurrent::run([service = _stateService]() mutable {
            Loaded loaded{service.load(), {}, {}};
            // Collected here on the worker, so that opening a card's menu later needs only a
            // lookup in a map.
            for (const auto& [id, entry] : loaded.state.installedApps.items()) {
                if (const auto kept = RollbackService::previousVersionOf(loaded.state, id)) {
                    loaded.previousVersions.emplace(id, kept->entry.version);
                }
            }
            loaded.shortcuts = ShortcutService().allPlaces();
            return loaded;
        }),
        [this, loaded](Loaded result) {
            _state = std::move(result.state);
            _previousVersions = std::move(result.previousVersions);
            _shortcuts = std::move(result.shortcuts);
            // Shows the new state right away, paired with the catalog of the last fetch if there
            // is one. The fetch started next rebuilds the rows once more, whether it succeeds or
            // fails.
            _rebuild();
            _loadCatalog();
            loaded->finish();
        },
        [this, loaded](const std::exception& error) {
            // The list keeps what it showed.
            qDebug() << "Home: state load failed:" << error.what();
            _loadCatalog();
            loaded->finish();
        });
    return loaded->future();
}

void HomePage::_loadCatalog() {
    whenDone(
        this, fetchCatalogOfState(_stateService),
        [this](CatalogResponse catalog) {
            _catalog = std::move(catalog);
            ++_finishedCatalogFetches;
            _rebuild();
            // Emitted after _rebuild, so receivers find the rows already matched to this catalog.
            emit catalogFetched(*_catalog);
        },
        [this](const std::exception&) {
            // Titles fall back to ids and no update is offered; a refused token is the Catalog
            // screen's to handle, so nothing is said here.
            _catalog.reset();
            ++_finishedCatalogFetches;
            _rebuild();
        });
}

std::optional<std::string> HomePage::_token() const {
    // Empty both before the first state has loaded and when the loaded state holds no token.
    return _state ? _state->auth.jwt : std::nullopt;
}

void HomePage::_reloadThen(std::function<void()> done) {
    // The order is _reload when one is set, then _load, then done. _load completes after the rows
    // are rebuilt, so a notice follows the list it speaks of. A state that fails to load still
    // leads to done, while a failed _reload ends the chain without it.
    auto loadThenDone = [this, done] {
        whenDone(this, _load(), done, [](const std::exception&) {});
    };
    if (_reload) {
        whenDone(this, _reload(), loadThenDone, [](const std::exception&) {});
    } else {
        loadThenDone();
    }
}

// --- actions -------------------------------------------------------------------------------

void HomePage::_launch(const QString& appId) {
    const InstalledAppEntry* entry =
        _state ? _state->installedApps.find(appId.toStdString()) : nullptr;
    if (!entry || !entry->installed) {
        qDebug().noquote() << QStringLiteral("App not installed: ") + appId;
        return;
    }
    // The task gets a copy of the entry, because the pointer leads into _state, which a load may
    // replace while the launch is still running.
    whenDone(
        this, QtConcurrent::run([entry = *entry] { LaunchService().launchAppEntry(entry); }),
        [this, appId] { showLauncherSnackBar(this, tr("Launched: ") + appId); },
        [this](const std::exception& error) {
            showLauncherSnackBar(this, errorText(error), launcher_theme::kRed);
        });
}

void HomePage::_update(const QString& appId) {
    const Row* row = _rowFor(appId);
    // An app that the catalog does not list has no index and therefore nothing to update to.
    if (!row || !row->catalogIndex || !_catalog) return;
    const CatalogApp app = _catalog->apps[*row->catalogIndex];
    // Texts for the notices are copied before the flow starts. When it ends, a load may have
    // replaced both the row and the catalog they came from; the other actions do the same.
    const QString name = text(app.name);
    const QString version = text(app.latest.version);
    whenDone(
        this, _flows->update(app, _token()),
        [this, name, version] {
            _reloadThen([this, name, version] {
                showLauncherSnackBar(this, tr("Updated: %1 to %2").arg(name, version));
            });
        },
        [this, name](const std::exception& error) {
            // A pause also arrives as an error, but the update is neither canceled nor failed, so
            // no notice is due.
            if (isPaused(error)) return;
            if (isCanceled(error)) {
                showLauncherSnackBar(this, tr("Update canceled: ") + name);
            } else {
                showFailureNotice(this, tr("Update failed: "), error);
            }
        });
}

void HomePage::_updateAll() {
    if (!_catalog) return;
    std::vector<CatalogApp> apps;
    for (const int index : _view.updatesInOrder()) {
        // The view's indexes count the items it got from _rebuild, one per row, so they can be
        // used on _rows directly.
        const Row& row = _rows[static_cast<size_t>(index)];
        if (row.catalogIndex) apps.push_back(_catalog->apps[*row.catalogIndex]);
    }
    whenDone(
        this, updateAll(*_flows, apps, _token()),
        [this](const UpdateBatchResult& result) {
            // Single failures come as a count in a normal result. The list is loaded again even
            // then, since other updates of the batch may have gone through.
            _reloadThen([this, result] {
                if (result.failed > 0) {
                    showLauncherSnackBar(this, result.summary(), launcher_theme::kRed);
                } else {
                    showLauncherSnackBar(this, result.summary());
                }
            });
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Update failed: "), error);
        });
}

void HomePage::_confirmUninstall(const QString& appId) {
    const Row* row = _rowFor(appId);
    // The id stands in for the title if the row has gone since the card was drawn.
    const QString name = row ? row->content.title : appId;

    auto* dialog = new LauncherDialog(tr("Uninstall"), this);
    dialog->setObjectName(QStringLiteral("uninstallDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* question = new QLabel(tr("Remove \"%1\" from this device?").arg(name), dialog);
    // QLabel would otherwise guess the format, and a title with tags in it could be shown as
    // markup.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    dialog->content()->addWidget(question);
    QPushButton* cancel = dialog->addAnswer(tr("Cancel"), LauncherDialog::Answer::Dismiss);
    QPushButton* confirm = dialog->addAnswer(tr("Uninstall"), LauncherDialog::Answer::Destructive);
    // Enter on the dialog keeps the app: removing it takes a deliberate choice.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

    // Any other way of closing it (Escape, the window's close button) is a no.
    connect(dialog, &QDialog::finished, this, [this, appId, name](int result) {
        if (result == QDialog::Accepted) _uninstall(appId, name);
    });
    // open() returns at once and the answer arrives through finished, so nothing after this line
    // may rely on a choice having been made.
    dialog->open();
    // Space presses the focused button, so Cancel gets the focus as well as being the default for
    // Enter.
    cancel->setFocus();
}

void HomePage::_uninstall(const QString& appId, const QString& displayName) {
    whenDone(
        this, _flows->uninstall(appId, displayName),
        [this, appId] {
            _reloadThen([this, appId] { showLauncherSnackBar(this, tr("Uninstalled: ") + appId); });
        },
        [this, displayName](const std::exception& error) {
            if (isCanceled(error)) {
                showLauncherSnackBar(this, tr("Uninstall canceled: ") + displayName);
            } else {
                showFailureNotice(this, tr("Uninstall failed: "), error);
            }
        });
}

void HomePage::_showCardMenu(const QString& appId, QPushButton* anchor) {
    _fillCardMenu(appId);
    _menuAnchor = anchor;
    // The size hint is right only for a filled menu, which is why _fillCardMenu runs first.
    _menu->popup(menuPositionInsideWindow(anchor, _menu->sizeHint()));
}

void HomePage::showCardMenu(const QString& appId) {
    HomeAppCard* shown = card(appId);
    if (shown) {
        _showCardMenu(appId, shown->moreButton());
    } else {
        _fillCardMenu(appId);
        // Without a card in view the menu opens at the page's centre, and the null anchor keeps it
        // from being moved when an entry grows wider.
        _menuAnchor = nullptr;
        _menu->popup(mapToGlobal(rect().center()));
    }
}

void HomePage::_fillCardMenu(const QString& appId) {
    _menuAppId = appId;
    // One menu serves all cards. clear() deletes the actions it owns and their connections with
    // them, so no entry of the former app can fire.
    _menu->clear();
    connect(_menu->addAction(tr("Open folder")), &QAction::triggered, this,
            [this, appId] { _openFolder(appId); });
    QAction* move = _menu->addAction(tr("Move"));
    connect(move, &QAction::triggered, this, [this, appId] { _move(appId); });
    const Row* row = _rowFor(appId);
    const bool busy = _flows->activeFor(appId).has_value();
    // The install folder is where Move puts the app: nothing to do when it is there.
    const QString target =
        _state ? QDir::cleanPath(text(_stateService.installRootDirOf(_state->settings)) +
                                 QLatin1Char('/') + appId)
               : QString();
    // Both paths are cleaned so that equal folders compare equal: a root of "D:/Apps/" with the id
    // "demo" gives "D:/Apps//demo", which becomes "D:/Apps/demo". The entry is also off while a
    // flow of the app runs.
    move->setEnabled(row && _state && !busy && QDir::cleanPath(row->content.installDir) != target);
    QAction* verify = _menu->addAction(tr("Verify files"));
    verify->setEnabled(row && !busy);
    // Looks the row up again on the click instead of capturing it: a rebuild while the menu is
    // open replaces the rows and would leave the pointer dangling.
    connect(verify, &QAction::triggered, this, [this, appId] {
        if (const Row* shown = _rowFor(appId)) {
            VerifyFilesDialog::start(_stateService, _token(), &_flows->rateLimit(), appId,
                                     shown->content.title, this);
        }
    });
    _addShortcutActions(appId, row && !busy);
    const auto kept = _previousVersions.find(appId.toStdString());
    // The entries below exist only for an app with a kept previous version; they also need the row
    // for its install folder.
    if (!row || kept == _previousVersions.end()) return;
    QAction* rollback = _menu->addAction(tr("Roll back to %1").arg(text(kept->second)));
    rollback->setEnabled(!busy);
    connect(rollback, &QAction::triggered, this, [this, appId] { _rollback(appId); });
    QAction* remove = _menu->addAction(tr("Remove previous version (…)"));
    remove->setEnabled(!busy);
    connect(remove, &QAction::triggered, this, [this, appId] { _removePreviousVersion(appId); });
    // Its size is measured off the UI thread; the entry shows "…" until then.
    const std::string folder = previous_version::folderOf(row->content.installDir.toStdString());
    QPointer<QAction> entry = remove;
    whenDone(
        this, QtConcurrent::run([folder] { return folderSize(folder); }),
        [this, entry](const std::optional<std::int64_t>& bytes) {
            // The menu may have been filled anew while the folder was measured, which deletes this
            // action and makes the pointer null. If no size came back, the entry keeps its "…".
            if (!entry || !bytes) return;
            entry->setText(tr("Remove previous version (%1)").arg(formatBytes(*bytes)));
            // Wider now: still inside the window.
            if (_menu->isVisible() && _menuAnchor) {
                // The new position is worked out from the menu's size, so the resize has to come
                // before the move.
                _menu->resize(_menu->sizeHint());
                _menu->move(menuPositionInsideWindow(_menuAnchor, _menu->size()));
            }
        },
        [](const std::exception&) {});
}

void HomePage::_move(const QString& appId) {
    const Row* row = _rowFor(appId);
    if (!row || !_state) return;
    const QString name = row->content.title;
    // The app's own folder is not part of this path: flow and notice both get the root that holds
    // the apps.
    const QString root = text(_stateService.installRootDirOf(_state->settings));
    whenDone(
        this, _flows->move(appId, name, root),
        [this, name, root] {
            _reloadThen([this, name, root] {
                showLauncherSnackBar(this, tr("Moved: %1 to %2").arg(name, root));
            });
        },
        [this, name](const std::exception& error) {
            if (isCanceled(error)) {
                showLauncherSnackBar(this, tr("Move canceled: ") + name);
            } else {
                showFailureNotice(this, tr("Move failed: "), error);
            }
        });
}

void HomePage::_rollback(const QString& appId) {
    const Row* row = _rowFor(appId);
    // Checked again because a load may have dropped the kept version while the menu was open.
    const auto kept = _previousVersions.find(appId.toStdString());
    if (!row || kept == _previousVersions.end()) return;
    const QString name = row->content.title;
    // Copied now, as the load after the flow replaces _previousVersions and with it the version
    // that was rolled back to.
    const QString version = text(kept->second);
    whenDone(
        this, _flows->rollback(appId, name),
        [this, name, version] {
            _reloadThen([this, name, version] {
                showLauncherSnackBar(this, tr("Rolled back: %1 to %2").arg(name, version));
            });
        },
        [this, name](const std::exception& error) {
            if (isCanceled(error)) {
                showLauncherSnackBar(this, tr("Roll back canceled: ") + name);
            } else {
                showFailureNotice(this, tr("Roll back failed: "), error);
            }
        });
}

void HomePage::_removePreviousVersion(const QString& appId) {
    const Row* row = _rowFor(appId);
    if (!row) return;
    const QString name = row->content.title;
    // A plain worker task rather than a flow, so there is no canceled case to tell from a failure.
    // The load that follows renews _previousVersions, from which the menu decides whether to offer
    // a roll back.
    whenDone(
        this, QtConcurrent::run([service = _stateService, id = appId.toStdString()]() mutable {
            RollbackService(service).removePreviousVersion(id);
        }),
        [this, name] {
            _reloadThen([this, name] {
                showLauncherSnackBar(this, tr("Removed the previous version of ") + name);
            });
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Removing failed: "), error);
        });
}

void HomePage::_addShortcutActions(const QString& appId, bool enabled) {
    const auto made = _shortcuts.find(appId.toStdString());
    const auto has = [&](ShortcutPlace place) {
        return made != _shortcuts.end() &&
               std::find(made->second.begin(), made->second.end(), place) != made->second.end();
    };
    // The label and the action share this one answer, captured when the menu is filled. A click
    // thus does what its text said, even if a load has changed _shortcuts in the meantime.
    const bool onDesktop = has(ShortcutPlace::Desktop);
    const bool inMenu = has(ShortcutPlace::Menu);
    QAction* desktop =
        _menu->addAction(onDesktop ? tr("Remove desktop shortcut") : tr("Create desktop shortcut"));
    desktop->setEnabled(enabled);
    connect(desktop, &QAction::triggered, this, [this, appId, onDesktop] {
        _changeShortcut(appId, ShortcutPlace::Desktop, !onDesktop);
    });
    QAction* menu =
        _menu->addAction(inMenu ? tr("Remove from Start menu") : tr("Add to Start menu"));
    menu->setEnabled(enabled);
    connect(menu, &QAction::triggered, this,
            [this, appId, inMenu] { _changeShortcut(appId, ShortcutPlace::Menu, !inMenu); });
}

void HomePage::_changeShortcut(const QString& appId, ShortcutPlace place, bool make) {
    const Row* row = _rowFor(appId);
    if (!row) return;
    const QString name = row->content.title;
    auto work = [service = _stateService, id = appId.toStdString(), name = name.toStdString(),
                 place, make]() mutable {
        ShortcutService shortcuts;
        // Removing needs only the id and the place, so it returns before the state is read.
        if (!make) {
            shortcuts.remove(id, place);
            return;
        }
        // Reads the saved state afresh instead of using _state, since the app may have been
        // uninstalled since the last load. The exception ends in the failure notice below, and no
        // shortcut is made.
        const AppState state = service.load();
        const InstalledAppEntry* entry = state.installedApps.find(id);
        if (!entry || !entry->installed) throw LaunchException("App is not installed");
        shortcuts.create(id, *entry, name, place);
    };
    QString done;
    if (place == ShortcutPlace::Desktop) {
        done = make ? tr("Desktop shortcut created: %1") : tr("Desktop shortcut removed: %1");
    } else {
        done = make ? tr("Added to the Start menu: %1") : tr("Removed from the Start menu: %1");
    }
    whenDone(
        this, QtConcurrent::run(std::move(work)),
        [this, done = done.arg(name)] {
            _reloadThen([this, done] { showLauncherSnackBar(this, done); });
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Shortcut failed: "), error);
        });
}

void HomePage::_openFolder(const QString& appId) {
    const Row* row = _rowFor(appId);
    if (!row) return;
    const QString dir = row->content.installDir;
    // fromLocalFile keeps characters such as # as part of the path, where a URL parsed from text
    // would cut it there.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir))) {
        showLauncherSnackBar(this, tr("Open folder failed: ") + dir, launcher_theme::kRed);
    }
}

// --- the list ------------------------------------------------------------------------------

const HomePage::Row* HomePage::_rowFor(const QString& appId) const {
    // The pointer stays valid only until the next _rebuild replaces _rows, so callers copy what a
    // later callback needs. An unlisted id gives null.
    for (const Row& row : _rows) {
        if (row.content.appId == appId) return &row;
    }
    return nullptr;
}

void HomePage::_rebuild() {
    // Maps each app id to its place in the catalog. Rows keep that place as an index, so every
    // change of _catalog has to be followed by a rebuild, or the indexes would point into the
    // wrong list.
    std::unordered_map<std::string, size_t> catalogApps;
    if (_catalog) {
        // The first app of an id is the one that counts.
        for (size_t i = 0; i < _catalog->apps.size(); ++i) {
            catalogApps.emplace(_catalog->apps[i].id, i);
        }
    }
    std::vector<Row> rows;
    if (_state) {
        for (const auto& [id, entry] : _state->installedApps.items()) {
            // The state can hold entries that are not installed; they get no row.
            if (!entry.installed) continue;
            Row row;
            row.content.appId = text(id);
            row.content.version = text(entry.version);
            row.content.installDir = text(entry.installDir);
            const auto found = catalogApps.find(id);
            if (found != catalogApps.end()) {
                const CatalogApp& app = _catalog->apps[found->second];
                row.catalogIndex = found->second;
                row.content.title = text(app.name);
                // Any difference of the texts is an update, a lower version too.
                row.content.updateAvailable = entry.version != app.latest.version;
                row.content.latestVersion = text(app.latest.version);
            } else {
                // Without a catalog, or for an app it does not list, the id serves as the title
                // and no update is offered.
                row.content.title = row.content.appId;
            }
            row.content.shortcuts = shortcutsText(_shortcuts, id);
            rows.push_back(std::move(row));
        }
    }
    _rows = std::move(rows);
    std::vector<LibraryItem> items;
    items.reserve(_rows.size());
    // One item per row in the same order, because the view answers with item indexes that
    // _showView and _updateAll apply to _rows.
    for (const Row& row : _rows) {
        LibraryItem item;
        item.title = row.content.title;
        if (row.catalogIndex) {
            item.description = text(_catalog->apps[*row.catalogIndex].shortDescription);
        }
        item.installed = true;
        item.updateAvailable = row.content.updateAvailable;
        // Rows are made only from a loaded state, so _state is set whenever this loop has
        // something to do.
        if (const InstalledAppEntry* entry =
                _state->installedApps.find(row.content.appId.toStdString())) {
            item.installedAt = text(entry->installedAt);
        }
        items.push_back(std::move(item));
    }
    _view.setItems(std::move(items));
    // This choice is about installed apps alone; a search that finds nothing among them is handled
    // in _showView.
    _pages->setCurrentIndex(_rows.empty() ? 0 : 1);
    _showView();
}

void HomePage::_showView() {
    // The toolbar is read anew on each call, so a rebuild or a late size keeps the current query,
    // filter and order.
    _view.setQuery(_toolbar->query());
    _view.setFilter(_toolbar->filter());
    _view.setSort(_toolbar->sort());
    // Asked for only in this order, since it needs the size of every app and not just of those in
    // view.
    if (_view.sort() == LibrarySort::Size) {
        // Every app's size, measured where not known yet (they arrive one by one).
        for (size_t i = 0; i < _rows.size(); ++i) {
            const HomeCardContent& content = _rows[i].content;
            const InstalledSizes::Size size =
                _sizes->sizeFor(content.appId, content.installDir, content.version);
            // A size still being measured is passed as none; its arrival starts the _resort timer,
            // which comes back here.
            _view.setSize(static_cast<int>(i), size.measured ? size.bytes : std::nullopt);
        }
    }
    std::vector<HomeCardContent> contents;
    contents.reserve(_view.shown().size());
    for (const int index : _view.shown())
        contents.push_back(_rows[static_cast<size_t>(index)].content);
    // With five apps installed and none matching, the no-match page appears. With none installed
    // this stays false, as the outer page already says so.
    const bool noMatch = contents.empty() && !_rows.empty();
    if (noMatch) _noMatch->refresh();
    _listPages->setCurrentWidget(noMatch ? static_cast<QWidget*>(_noMatch) : _cardList);
    _cardList->setRows(std::move(contents));
    // Counted from the same list that _updateAll works through, so the number on the button agrees
    // with what a click starts.
    const size_t updates = _view.updatesInOrder().size();
    _updateAllButton->setText(tr("Update all (%1)").arg(updates));
    _updateAllButton->setVisible(updates > 0);
}

void HomePage::_connectCard(HomeAppCard* card) {
    // Runs once for each card widget, although the card shows many apps over time. The handlers
    // therefore take the app id from the signal rather than from a capture.
    connect(card, &HomeAppCard::launchRequested, this, &HomePage::_launch);
    connect(card, &HomeAppCard::updateRequested, this, &HomePage::_update);
    connect(card, &HomeAppCard::uninstallRequested, this, &HomePage::_confirmUninstall);
    connect(card, &HomeAppCard::menuRequested, this, &HomePage::_showCardMenu);
}

void HomePage::_showSize(HomeAppCard* card) {
    // Measured off the UI thread when not known yet; the card shows "…" meanwhile.
    const HomeCardContent& content = card->content();
    // Runs when a card is bound to an app and again when that app's size has been measured. The
    // version is part of the request along with the folder.
    const InstalledSizes::Size size =
        _sizes->sizeFor(content.appId, content.installDir, content.version);
    // measured is passed beside bytes because bytes alone can be empty in two cases: not measured
    // yet, or measured without a result.
    card->setSizeOnDisk(size.measured, size.bytes);
}
