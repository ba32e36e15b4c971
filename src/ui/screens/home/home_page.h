#pragma once

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/catalog.h"
#include "models/library_view.h"
#include "models/state_model.h"
#include "screens/home/home_app_card.h"
#include "screens/screen_support.h"
#include "services/shortcut_service.h"
#include "services/state_service.h"

class HomeCardList;
class InstalledSizes;
class LibraryNoMatch;
class LibraryToolbar;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class RunningFlows;

// The Home tab: the applications installed through the launcher, each on a card with Launch,
// Update (when the catalog names another version) and Uninstall, its size on disk, an
// "Open folder" menu, and the live progress of its running flow.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild; coming back to the Home tab reloads.
    void setInputs(int selectedIndex, ReloadCallback reload);
    // Reads the state and the catalog again.
    void refresh();

    // For tests and the benchmark.
    QLabel* emptyLabel() const { return _empty; }
    // The cards in view, in list order.
    QList<HomeAppCard*> cards() const;
    // The app's card while its row is in view, else null.
    HomeAppCard* card(const QString& appId) const;
    // Every app the search and filter let through, in view or not.
    int rowCount() const;
    LibraryToolbar* toolbar() const { return _toolbar; }
    LibraryNoMatch* noMatch() const { return _noMatch; }
    // "Update all (N)": shown while the catalog offers N > 0 updates.
    QPushButton* updateAllButton() const { return _updateAllButton; }
    HomeCardList* cardList() const { return _cardList; }
    // The card's menu: "Open folder", "Move", "Create desktop shortcut" and "Add to Start
    // menu" (or their removals), and, when a version is kept, "Roll back to <version>" and
    // "Remove previous version (<size>)".
    QMenu* cardMenu() const { return _menu; }
    // Opens the card menu of the app as its "More actions" button does.
    void showCardMenu(const QString& appId);
    // The open uninstall confirmation, if any.
    QDialog* uninstallDialog() const;
    const std::optional<CatalogResponse>& catalog() const { return _catalog; }
    // Catalog fetches that have ended, well or not.
    int finishedCatalogFetches() const { return _finishedCatalogFetches; }

signals:
    // The screen has fetched the catalog.
    void catalogFetched(const CatalogResponse& catalog);

private:
    struct Row {
        HomeCardContent content;
        // The row's app in the catalog shown: an index into its apps.
        std::optional<size_t> catalogIndex;
    };

    QFuture<void> _load();
    void _loadCatalog();
    void _launch(const QString& appId);
    void _update(const QString& appId);
    void _updateAll();
    void _confirmUninstall(const QString& appId);
    void _uninstall(const QString& appId, const QString& displayName);
    void _showCardMenu(const QString& appId, QPushButton* anchor);
    void _openFolder(const QString& appId);
    // Into the install folder of the state.
    void _move(const QString& appId);
    void _rollback(const QString& appId);
    void _removePreviousVersion(const QString& appId);
    // "Create desktop shortcut" and "Add to Start menu", or their removals where it has them.
    void _addShortcutActions(const QString& appId, bool enabled);
    // Makes the app's shortcut on the desktop or in the Start menu, or removes it.
    void _changeShortcut(const QString& appId, ShortcutPlace place, bool make);
    // Fills the card menu for the app: what it offers depends on the app.
    void _fillCardMenu(const QString& appId);
    // Awaits the shell's reload and then this screen's load; `done` runs only if both end
    // with the screen still there.
    void _reloadThen(std::function<void()> done);

    void _rebuild();
    // The rows as the search, filter and order show them.
    void _showView();
    void _connectCard(HomeAppCard* card);
    void _showSize(HomeAppCard* card);
    const Row* _rowFor(const QString& appId) const;
    std::optional<std::string> _token() const;

    RunningFlows* _flows;
    StateService _stateService;
    int _selectedIndex = 0;
    ReloadCallback _reload;
    std::optional<AppState> _state;
    // The version kept of each app that has one (as of the last load).
    std::unordered_map<std::string, std::string> _previousVersions;
    // Where each app has shortcuts (as of the last load).
    std::map<std::string, std::vector<ShortcutPlace>> _shortcuts;
    std::optional<CatalogResponse> _catalog;
    int _finishedCatalogFetches = 0;

    std::vector<Row> _rows;
    InstalledSizes* _sizes;

    LibraryView _view;
    QStackedWidget* _pages;
    QLabel* _empty;
    LibraryToolbar* _toolbar;
    QPushButton* _updateAllButton;
    QStackedWidget* _listPages;
    LibraryNoMatch* _noMatch;
    HomeCardList* _cardList;
    // Sizes come one by one: the size order is redone once they pause.
    QTimer* _resort;
    QMenu* _menu;
    // The button the card menu opened from: the menu is placed again when it grows.
    QPointer<QWidget> _menuAnchor;
    QString _menuAppId;
};
