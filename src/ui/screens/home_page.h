#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

#include "models/catalog.h"
#include "models/state_model.h"
#include "screens/home_app_card.h"
#include "screens/screen_support.h"
#include "services/state_service.h"

class InstalledSizes;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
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

    // For tests and the benchmark.
    QLabel* emptyLabel() const { return _empty; }
    // The cards in list order, once the list has caught up with the last rebuild.
    QList<HomeAppCard*> cards() const;
    HomeAppCard* card(const QString& appId) const { return _cards.value(appId); }
    // True while cards are still being made for the last rebuild.
    bool isBuildingCards() const { return _buildPosition < _rows.size(); }
    QMenu* cardMenu() const { return _menu; }
    // The open uninstall confirmation, if any.
    QDialog* uninstallDialog() const;
    const std::optional<CatalogResponse>& catalog() const { return _catalog; }
    // Catalog fetches that have ended, well or not.
    int finishedCatalogFetches() const { return _finishedCatalogFetches; }

signals:
    // After each rebuild has reached every card.
    void cardsShown();

private:
    struct Row {
        HomeCardContent content;
        std::optional<CatalogApp> catalogApp;
    };

    QFuture<void> _load();
    void _loadCatalog();
    void _launch(const QString& appId);
    void _update(const QString& appId);
    void _confirmUninstall(const QString& appId);
    void _uninstall(const QString& appId, const QString& displayName);
    void _showCardMenu(const QString& appId, QPushButton* anchor);
    void _openFolder(const QString& appId);
    // Awaits the shell's reload and then this screen's load; `done` runs only if both end
    // with the screen still there.
    void _reloadThen(std::function<void()> done);

    void _rebuild();
    void _buildCards();
    HomeAppCard* _takeCard(const QString& appId);
    const Row* _rowFor(const QString& appId) const;
    std::optional<std::string> _token() const;

    RunningFlows* _flows;
    StateService _stateService;
    int _selectedIndex = 0;
    ReloadCallback _reload;
    std::optional<AppState> _state;
    std::optional<CatalogResponse> _catalog;
    int _finishedCatalogFetches = 0;

    std::vector<Row> _rows;
    size_t _buildPosition = 0;
    bool _buildScheduled = false;
    QHash<QString, HomeAppCard*> _cards;
    QList<HomeAppCard*> _spareCards;
    InstalledSizes* _sizes;

    QStackedWidget* _pages;
    QLabel* _empty;
    QScrollArea* _scroll;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QMenu* _menu;
    QString _menuAppId;
};
