#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "models/catalog.h"
#include "models/library_view.h"
#include "models/state_model.h"
#include "screens/screen_support.h"
#include "services/state_service.h"

class CardList;
class LibraryNoMatch;
class LibraryToolbar;

// Where a catalog comes from: the server's base URL and the token it was asked with.
using CatalogSource = std::pair<std::string, std::optional<std::string>>;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class RunningFlows;

// The Catalog tab: the server's applications for this platform, installed ones marked, one
// install at a time from here with its live progress and a cancel button. A token the server
// refuses is dropped here: back to guest, and the catalog fetched again as a guest.
class CatalogScreen : public QWidget {
    Q_OBJECT
public:
    explicit CatalogScreen(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild.
    void setInputs(int selectedIndex, ReloadCallback reload,
                   const std::optional<AppState>& loadedState);

    bool isLoading() const { return _loading; }
    const std::optional<QString>& errorText() const { return _errorText; }
    const std::optional<CatalogResponse>& catalog() const { return _catalog; }
    const std::optional<QString>& installingId() const { return _installingId; }
    QLabel* errorLabel() const { return _errorLabel; }
    // The plain next step under the error ("Check the server address in Settings").
    QLabel* nextStepLabel() const { return _nextStepLabel; }
    QPushButton* retryButton() const { return _retryButton; }
    QToolButton* refreshButton() const { return _refreshButton; }
    CardList* list() const { return _list; }
    LibraryToolbar* toolbar() const { return _toolbar; }
    LibraryNoMatch* noMatch() const { return _noMatch; }
    // The card at this place in the list as searched, filtered and sorted, when it is in view.
    QWidget* cardAt(int index) const;
    // The catalog's apps in the list's order (indices into the catalog's apps).
    const std::vector<int>& shownApps() const { return _view.shown(); }

    // The server and token the state's catalog is fetched with.
    static CatalogSource sourceOf(const AppState& state);

    // The error's text form without a leading "Exception: ".
    static QString _formatCatalogError(const std::exception& error);

signals:
    // Emitted after every rebuild, for tests and the benchmark.
    void rebuilt();

private:
    void _loadCatalog();
    void _install(const CatalogApp& app);
    void _fallBackToGuest(const std::string& baseUrl,
                          const std::optional<std::string>& refusedToken);
    void _fetchAsGuest(const std::string& baseUrl);
    void _showCatalog(CatalogResponse catalog);
    void _showError(const std::exception& error);
    void _refetchIfSourceChanged();
    void _rebuild();
    // The apps' texts and statuses for the search, filter and sort, and the list from them.
    void _takeCatalogItems();
    void _takeStateStatus();
    void _showView();
    bool _isInstalled(const std::string& id) const;
    QWidget* _makeCard(QWidget* parent);
    void _bindCard(QWidget* card, int index);

    RunningFlows* _flows;
    StateService _stateService;
    std::optional<CatalogResponse> _catalog;
    std::optional<QString> _errorText;
    // What the catalog or the error shown was fetched for.
    std::optional<CatalogSource> _shownSource;
    bool _loading = true;
    std::optional<QString> _installingId;

    int _selectedIndex = 0;
    ReloadCallback _reload;
    std::optional<AppState> _loadedState;

    QStackedLayout* _pages;
    QLabel* _errorLabel;
    QLabel* _nextStepLabel;
    QPushButton* _retryButton;
    QToolButton* _refreshButton;
    CardList* _list;
    LibraryToolbar* _toolbar;
    LibraryNoMatch* _noMatch;
    QStackedLayout* _listPages;
    LibraryView _view;
};
