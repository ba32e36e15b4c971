/*
 * Shows the catalog as a searchable list of cards and installs apps from it. A fetch reads the
 * saved state and asks the server on a worker thread; whenDone brings the result back, and it
 * becomes items of the view and then rows of the list. What is installed comes separately, from
 * the state given to setInputs(), so either side can change without the other. A row is a place in
 * the filtered view and has to go through _view.shown() to reach an app in _catalog. _loading and
 * _errorText choose the page that is shown.
 */
#include "screens/catalog_screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <variant>

#include "errors.h"
#include "flows/flow_progress_view.h"
#include "flows/next_step.h"
#include "flows/running_flows.h"
#include "net/api_defaults.h"
#include "screens/error_translation.h"
#include "services/api_service.h"
#include "theme/launcher_theme.h"
#include "when_done.h"
#include "widgets/app_card_frame.h"
#include "widgets/card_list.h"
#include "widgets/library_toolbar.h"
#include "widgets/spinner.h"

namespace {

constexpr int kCardHeight = 68;
constexpr int kCardWithDescriptionHeight = 88;

// The server refused the token; the guest fetch goes to the same server.
struct Refused {
    std::string baseUrl;
    // The token that was sent, so that the fall back can tell whether the state still holds it.
    std::optional<std::string> token;
};
struct Fetched {
    CatalogResponse catalog;
    // Taken from the state the worker loaded, which may differ from _loadedState by the time the
    // answer arrives.
    CatalogSource source;
};
using FetchResult = std::variant<Fetched, Refused>;

QIcon refreshIcon() {
    QPixmap pixmap(48, 48);
    // 48 pixels at a ratio of 2 make a drawing area of 24 by 24, and the coordinates below are in
    // those units.
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xEE, 0xEE, 0xEE), 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(5, 5, 14, 14);
    // drawArc counts in sixteenths of a degree, from three o'clock and counterclockwise. The arc
    // starts at 60 degrees and runs for 300, which leaves the gap between 0 and 60 degrees.
    painter.drawArc(ring, 60 * 16, 300 * 16);
    // The arrow head at the arc's open end.
    painter.setBrush(QColor(0xEE, 0xEE, 0xEE));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({QPointF(14, 2.5), QPointF(19.5, 6.5), QPointF(13.5, 9.5)}));
    return QIcon(pixmap);
}

QIcon checkIcon(const QColor& colour) {
    QPixmap pixmap(36, 36);
    // 36 pixels at a ratio of 2 give an area of 18 by 18, the size at which the card asks for the
    // pixmap.
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({QPointF(3.5, 9.5), QPointF(7.5, 13.5), QPointF(14.5, 5)}));
    return QIcon(pixmap);
}

// One application's card. Made once per slot of the list and bound to an app again and again.
class CatalogCard : public AppCardFrame {
    // The class has no Q_OBJECT of its own, so this gives tr() the context "CatalogCard" for its
    // translations.
    Q_DECLARE_TR_FUNCTIONS(CatalogCard)

public:
    CatalogCard(RunningFlows* flows, QWidget* parent) : AppCardFrame(parent) {
        setObjectName(QStringLiteral("appCard"));
        _title = new QLabel(this);
        _title->setObjectName(QStringLiteral("title"));
        QFont titleFont = _title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
        titleFont.setWeight(QFont::DemiBold);
        _title->setFont(titleFont);
        _description = new QLabel(this);
        _description->setObjectName(QStringLiteral("description"));
        _version = new QLabel(this);
        _version->setObjectName(QStringLiteral("version"));
        QFont small = _version->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        _version->setFont(small);
        QPalette dim = _version->palette();
        dim.setColor(QPalette::WindowText, QColor(0xB8, 0xB8, 0xC0));
        _version->setPalette(dim);
        _description->setPalette(dim);

        install = new QPushButton(tr("Install"), this);
        install->setObjectName(QStringLiteral("installButton"));
        install->setStyleSheet(launcherBlueInstallStyle());
        install->setCursor(Qt::PointingHandCursor);

        installed = new QWidget(this);
        installed->setObjectName(QStringLiteral("installedMark"));
        auto* markRow = new QHBoxLayout(installed);
        markRow->setContentsMargins(0, 0, 0, 0);
        markRow->setSpacing(4);
        auto* check = new QLabel(installed);
        check->setPixmap(checkIcon(launcher_theme::kAccent).pixmap(18, 18));
        check->setAccessibleName(tr("Installed"));
        auto* word = new QLabel(tr("Installed"), installed);
        markRow->addWidget(check);
        markRow->addWidget(word);

        // Follows no app yet; bind() hands it an id when the card is to show progress.
        progress = new FlowProgressView(flows, QString(), this);
        progress->setObjectName(QStringLiteral("installProgress"));

        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(_title);
        text->addWidget(_description);
        text->addWidget(_version);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(16);
        row->addLayout(text, 1);
        row->addWidget(install);
        row->addWidget(installed);
        // The progress takes the larger share (up to a readable width); the title and the
        // description elide.
        progress->setMaximumWidth(640);
        row->addWidget(progress, 2);
        // Once the install ends the focus stays here: on the card, which reads "Installed".
        setFocusCandidates({progress->cancelButton(), install});
    }

    enum class Trailing { Install, Installed, Progress };

    // Overwrites what the card showed for its previous app, since cards are reused. The full texts
    // are kept beside the labels, because the labels may hold a shortened form: screen readers get
    // the full ones, and a resize cuts them afresh.
    void bind(const CatalogApp& app, const QString& version, Trailing trailing) {
        _fullTitle = QString::fromStdString(app.name);
        _fullDescription = QString::fromStdString(app.shortDescription);
        _title->setAccessibleName(_fullTitle);
        _description->setAccessibleName(_fullDescription);
        _description->setVisible(!_fullDescription.isEmpty());
        _version->setText(version);
        _elide();
        setAccessibleName(_fullTitle);
        install->setAccessibleDescription(_fullTitle);
        // setAppId() refreshes at once, so the panel already holds this app's figures when it
        // becomes visible below.
        if (trailing == Trailing::Progress) progress->setAppId(QString::fromStdString(app.id));
        // What comes is shown before what goes is hidden, so that a focused Install hands the
        // focus to the Cancel beside it, and a focused Cancel to the card.
        const std::pair<QWidget*, Trailing> parts[] = {{install, Trailing::Install},
                                                       {installed, Trailing::Installed},
                                                       {progress, Trailing::Progress}};
        for (const auto& [part, kind] : parts) {
            if (kind == trailing) part->setVisible(true);
        }
        for (const auto& [part, kind] : parts) {
            if (kind != trailing) part->setVisible(false);
        }
    }

    QPushButton* install;
    QWidget* installed;
    FlowProgressView* progress;
    // The app's place in _catalog->apps, not its row in the list. It is -1 until _bindCard() first
    // sets it, and the Install click reads it.
    int index = -1;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        _elide();
    }

private:
    // One line each, cut with an ellipsis when the card is narrow.
    void _elide() {
        // Both labels share one column, so the title's width serves the description too. The floor
        // of 40 means that a label 10 pixels wide is cut as if it had 40, so a narrow or not yet
        // laid out card keeps some text.
        const int width = std::max(40, _title->width());
        _title->setText(_title->fontMetrics().elidedText(_fullTitle, Qt::ElideRight, width));
        _description->setText(
            _description->fontMetrics().elidedText(_fullDescription, Qt::ElideRight, width));
    }

    QLabel* _title;
    QLabel* _description;
    QLabel* _version;
    QString _fullTitle;
    QString _fullDescription;
};

}  // namespace

CatalogScreen::CatalogScreen(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows) {
    // The pages are added in the order loading, error, list. _rebuild() selects them by the
    // indexes 0, 1 and 2, so a new page in between would shift them.
    _pages = new QStackedLayout(this);

    auto* loadingPage = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new Spinner(36, 4, loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(loadingPage);

    auto* errorPage = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->setContentsMargins(24, 24, 24, 24);
    errorLayout->addStretch(1);
    _errorLabel = new QLabel(errorPage);
    _errorLabel->setWordWrap(true);
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = _errorLabel->palette();
    red.setColor(QPalette::WindowText, launcher_theme::kRed);
    _errorLabel->setPalette(red);
    errorLayout->addWidget(_errorLabel);
    _nextStepLabel = new QLabel(errorPage);
    _nextStepLabel->setObjectName(QStringLiteral("nextStep"));
    _nextStepLabel->setTextFormat(Qt::PlainText);
    _nextStepLabel->setWordWrap(true);
    _nextStepLabel->setAlignment(Qt::AlignCenter);
    errorLayout->addSpacing(4);
    errorLayout->addWidget(_nextStepLabel);
    errorLayout->addSpacing(16);
    _retryButton = new QPushButton(tr("Retry"), errorPage);
    _retryButton->setStyleSheet(launcherRaisedStyle());
    connect(_retryButton, &QPushButton::clicked, this, &CatalogScreen::_loadCatalog);
    errorLayout->addWidget(_retryButton, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    _pages->addWidget(errorPage);

    auto* listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 8, 0, 0);
    listLayout->setSpacing(4);
    _toolbar = new LibraryToolbar({{tr("All apps"), LibraryFilter::All},
                                   {tr("Installed"), LibraryFilter::Installed},
                                   {tr("Updates available"), LibraryFilter::UpdatesAvailable},
                                   {tr("Not installed"), LibraryFilter::NotInstalled}},
                                  {{tr("Catalog order"), LibrarySort::Listed},
                                   {tr("Sort by name"), LibrarySort::Name},
                                   {tr("Recently installed"), LibrarySort::Recent}},
                                  listPage);
    connect(_toolbar, &LibraryToolbar::changed, this, [this] {
        // Another search or order starts at its first app.
        _showView();
        _list->verticalScrollBar()->setValue(0);
    });
    _refreshButton = new QToolButton(_toolbar);
    _refreshButton->setIcon(refreshIcon());
    _refreshButton->setIconSize(QSize(24, 24));
    _refreshButton->setToolTip(tr("Refresh catalog"));
    _refreshButton->setAccessibleName(tr("Refresh catalog"));
    _refreshButton->setAutoRaise(true);
    _refreshButton->setFocusPolicy(Qt::StrongFocus);
    connect(_refreshButton, &QToolButton::clicked, this, &CatalogScreen::_loadCatalog);
    _toolbar->row()->insertWidget(0, _refreshButton);
    listLayout->addWidget(_toolbar);
    // The bind and height callbacks read _view and _catalog without checking them, so the list may
    // have rows only while there is a catalog and the view's items match it.
    _list =
        new CardList([this](QWidget* parent) { return _makeCard(parent); },
                     [this](QWidget* card, int index) { _bindCard(card, index); },
                     [this](int index) {
                         // The height is worked out from the catalog, without a card, and has to
                         // agree with bind(), which hides an empty description: 68 without one, 88
                         // with one.
                         const int app = _view.shown()[static_cast<size_t>(index)];
                         return _catalog->apps[static_cast<size_t>(app)].shortDescription.empty()
                                    ? kCardHeight
                                    : kCardWithDescriptionHeight;
                     },
                     listPage);
    // One sheet for every card, parsed once rather than per card.
    _list->viewport()->setStyleSheet(launcherCardSheet(QStringLiteral("QFrame#appCard")));
    _noMatch = new LibraryNoMatch(_toolbar, listPage);
    _listPages = new QStackedLayout;
    _listPages->addWidget(_list);
    _listPages->addWidget(_noMatch);
    listLayout->addLayout(_listPages, 1);
    _pages->addWidget(listPage);

    // A flow started anywhere (an update from Home) shows on its card here too.
    connect(_flows, &RunningFlows::changed, this, [this](const QString& appId) {
        if (!_catalog) return;
        const std::vector<int>& shown = _view.shown();
        // Rows follow the view's order: when shown() holds 4 and 0, row 0 stands for apps[4]. A
        // row for which the list has no card is passed over, as its card will be bound with fresh
        // data when it is made.
        for (size_t row = 0; row < shown.size(); ++row) {
            const CatalogApp& app = _catalog->apps[static_cast<size_t>(shown[row])];
            if (QString::fromStdString(app.id) != appId) continue;
            if (QWidget* card = _list->cardAt(static_cast<int>(row))) {
                _bindCard(card, static_cast<int>(row));
            }
        }
    });

    _rebuild();
    _loadCatalog();
}

void CatalogScreen::setInputs(int selectedIndex, ReloadCallback reload,
                              const std::optional<AppState>& loadedState) {
    // True only on the switch to tab 1. A reload that leads back here with the same tab gives
    // false, so it does not ask for yet another reload.
    const bool selectedNow = selectedIndex != _selectedIndex && selectedIndex == 1;
    _selectedIndex = selectedIndex;
    _reload = std::move(reload);
    const bool appsChanged = !_loadedState || !loadedState ||
                             !(_loadedState->installedApps == loadedState->installedApps);
    _loadedState = loadedState;
    // Another set of installed apps can change which rows pass the filter and how they sort, so
    // the view is worked out again. Otherwise the rows stay as they are and only their cards are
    // bound anew.
    if (appsChanged) {
        _takeStateStatus();
    } else {
        _list->rebindAll();
    }
    _refetchIfSourceChanged();
    // Coming to this tab refreshes the installed marks from the file, not the catalog.
    if (selectedNow && _reload) _reload();
}

QWidget* CatalogScreen::cardAt(int index) const { return _list->cardAt(index); }

QString CatalogScreen::_formatCatalogError(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // "Exception: Not found" becomes "Not found", so the translation is looked up by the bare
    // message.
    const QString prefix = QStringLiteral("Exception: ");
    if (text.startsWith(prefix)) text.remove(0, prefix.size());
    return translatedError(text);
}

// Starts a fetch and shows the loading page until it ends. An earlier catalog stays in _catalog
// meanwhile, and _loading remains set until _showCatalog() or _showError() clears it.
void CatalogScreen::_loadCatalog() {
    _loading = true;
    _errorText.reset();
    _rebuild();
    // The worker has its own copy of the state service and touches nothing of the screen. It loads
    // the state afresh, so the address and token are those saved now, not those in _loadedState.
    auto fetch = [service = _stateService]() mutable -> FetchResult {
        const AppState state = service.load();
        const std::string baseUrl = apiBaseUrlFromState(&state);
        try {
            return Fetched{ApiService(baseUrl, kPlatformId).fetchCatalog(state.auth.jwt),
                           sourceOf(state)};
        } catch (const CatalogUnauthorizedException&) {
            // A refused token is returned as a result, because it leads on to a guest fetch. Other
            // exceptions leave the worker and end in _showError().
            return Refused{baseUrl, state.auth.jwt};
        }
    };
    whenDone(
        this, QtConcurrent::run(std::move(fetch)),
        [this](const FetchResult& result) {
            if (const auto* refused = std::get_if<Refused>(&result)) {
                // _loading stays set through the whole fall back, so the spinner remains until the
                // guest fetch has ended.
                _fallBackToGuest(refused->baseUrl, refused->token);
                return;
            }
            const auto& fetched = std::get<Fetched>(result);
            // Set before _showCatalog(), which ends by comparing this source with that of the
            // loaded state.
            _shownSource = fetched.source;
            _showCatalog(fetched.catalog);
        },
        [this](const std::exception& error) { _showError(error); });
}

CatalogSource CatalogScreen::sourceOf(const AppState& state) {
    return {apiBaseUrlFromState(&state), state.auth.jwt};
}

void CatalogScreen::_refetchIfSourceChanged() {
    // A login, a logout or a saved server address: the list shown is another user's or
    // another server's. Fetched again once the fetch under way (if any) has ended.
    if (_loading || !_loadedState || !_shownSource) return;
    // A list fetched without a token no longer matches once the loaded state has one, even at the
    // same address, and the other way round after a logout.
    if (sourceOf(*_loadedState) != *_shownSource) _loadCatalog();
}

void CatalogScreen::_fallBackToGuest(const std::string& baseUrl,
                                     const std::optional<std::string>& refusedToken) {
    // Only the auth section changes, on the state as it is now (an install that finished since
    // the load must not be written over), and only while it still holds the refused token: a
    // login made since then stays, and the catalog is fetched again with its token.
    auto save = [service = _stateService, token = refusedToken]() mutable {
        return service.fallBackToGuest(token);
    };
    const auto fetchAsGuest = [this, baseUrl] { _fetchAsGuest(baseUrl); };
    whenDone(
        this, QtConcurrent::run(std::move(save)),
        [this, fetchAsGuest](bool fellBack) {
            if (!fellBack) {
                _loadCatalog();
                return;
            }
            if (!_reload) {
                fetchAsGuest();
                return;
            }
            // The reload comes before the guest fetch so that _loadedState can already be without
            // the refused token when the catalog arrives. With the old token still there, the
            // sources would differ and set off one more fetch. A failed reload does not hold the
            // guest fetch back.
            whenDone(
                this, _reload(),
                [this, fetchAsGuest] {
                    showLauncherSnackBar(this, tr("Session expired, back to Guest"));
                    fetchAsGuest();
                },
                [fetchAsGuest](const std::exception&) { fetchAsGuest(); });
        },
        [this](const std::exception& error) { _showError(error); });
}

void CatalogScreen::_fetchAsGuest(const std::string& baseUrl) {
    auto fetch = [baseUrl] { return ApiService(baseUrl, kPlatformId).fetchCatalog(std::nullopt); };
    whenDone(
        this, QtConcurrent::run(std::move(fetch)),
        [this, baseUrl](const CatalogResponse& catalog) {
            // Recorded without a token, to match the state that the fall back has saved.
            _shownSource = CatalogSource{baseUrl, std::nullopt};
            _showCatalog(catalog);
        },
        [this](const std::exception& error) { _showError(error); });
}

void CatalogScreen::_showCatalog(CatalogResponse catalog) {
    _catalog = std::move(catalog);
    _loading = false;
    _errorText.reset();
    // Until this has run, the view still holds positions in the former catalog, so no card may be
    // bound between the two steps.
    _takeCatalogItems();
    _rebuild();
    // While the fetch ran, this check returned early, so a login or a new address from that time
    // is noticed only now. _loading has to be false already, or it would return early again.
    _refetchIfSourceChanged();
}

void CatalogScreen::_showError(const std::exception& error) {
    // The error is shown for whatever is loaded now; Retry fetches again.
    if (_loadedState) _shownSource = sourceOf(*_loadedState);
    _errorText = _formatCatalogError(error);
    _nextStepLabel->setText(nextStepFor(error));
    _nextStepLabel->setVisible(!_nextStepLabel->text().isEmpty());
    _loading = false;
    _rebuild();
}

void CatalogScreen::_rebuild() {
    // Loading comes before an error, and an error before the list, so a catalog from an earlier
    // fetch stays hidden behind either.
    if (_loading) {
        _pages->setCurrentIndex(0);
    } else if (_errorText) {
        _errorLabel->setText(*_errorText);
        _pages->setCurrentIndex(1);
    } else {
        // Rows without a catalog would make the callbacks read an empty optional, so the view and
        // the list are emptied together.
        if (!_catalog && _list->count() != 0) {
            _view.setItems({});
            _list->setCount(0);
        }
        _pages->setCurrentIndex(2);
    }
    emit rebuilt();
}

bool CatalogScreen::_isInstalled(const std::string& id) const {
    if (!_loadedState) return false;
    const InstalledAppEntry* entry = _loadedState->installedApps.find(id);
    // An entry can be there with its installed flag off, so finding one is not enough.
    return entry && entry->installed;
}

QWidget* CatalogScreen::_makeCard(QWidget* parent) {
    auto* card = new CatalogCard(_flows, parent);
    // The index is read at the click and not captured here, since this card will stand for other
    // apps later. The range check also covers a card that was never bound.
    connect(card->install, &QPushButton::clicked, this, [this, card] {
        if (_catalog && card->index >= 0 && card->index < static_cast<int>(_catalog->apps.size())) {
            _install(_catalog->apps[static_cast<size_t>(card->index)]);
        }
    });
    return card;
}

void CatalogScreen::_takeCatalogItems() {
    std::vector<LibraryItem> items;
    items.reserve(_catalog->apps.size());
    // Adds one item per app in catalog order, so item i describes apps[i]. The status calls and
    // the numbers from shown() rely on that.
    for (const CatalogApp& app : _catalog->apps) {
        LibraryItem item;
        item.title = QString::fromStdString(app.name);
        item.description = QString::fromStdString(app.shortDescription);
        items.push_back(std::move(item));
    }
    _view.setItems(std::move(items));
    _takeStateStatus();
}

void CatalogScreen::_takeStateStatus() {
    if (_catalog) {
        for (size_t i = 0; i < _catalog->apps.size(); ++i) {
            const CatalogApp& app = _catalog->apps[i];
            const InstalledAppEntry* entry =
                _loadedState ? _loadedState->installedApps.find(app.id) : nullptr;
            const bool installed = entry && entry->installed;
            // With 1.9 installed and 2.0 as the latest, the app has an update. The versions are
            // compared as equal or not, without an order. The entry is read only when installed is
            // true, which rules out null.
            _view.setStatus(static_cast<int>(i), installed,
                            installed && entry->version != app.latest.version,
                            installed ? QString::fromStdString(entry->installedAt) : QString());
        }
    }
    _showView();
}

void CatalogScreen::_showView() {
    _view.setQuery(_toolbar->query());
    _view.setFilter(_toolbar->filter());
    _view.setSort(_toolbar->sort());
    const int count = static_cast<int>(_view.shown().size());
    // Binds every card again, also when the number stays.
    _list->setCount(count);
    // Twelve items and a search that fits none of them show the "no match" page. A catalog with no
    // apps at all keeps the empty list instead.
    const bool noMatch = count == 0 && !_view.items().empty();
    if (noMatch) _noMatch->refresh();
    _listPages->setCurrentWidget(noMatch ? static_cast<QWidget*>(_noMatch) : _list);
}

void CatalogScreen::_bindCard(QWidget* widget, int row) {
    auto* card = static_cast<CatalogCard*>(widget);
    // If the filter leaves apps 2 and 5, row 1 gives index 5. The cast above holds because
    // _makeCard() makes nothing but CatalogCard.
    const int index = _view.shown()[static_cast<size_t>(row)];
    const CatalogApp& app = _catalog->apps[static_cast<size_t>(index)];
    card->index = index;
    const QString id = QString::fromStdString(app.id);
    const bool installed = _isInstalled(app.id);
    // The lookup needs no check here, since _isInstalled() has just found both the state and the
    // entry.
    QString version = QString::fromStdString(
        installed ? _loadedState->installedApps.find(app.id)->version : app.latest.version);
    // What an install would download: "2.0 · 84 MB".
    if (!installed && app.asset.sizeBytes && *app.asset.sizeBytes > 0) {
        version += QStringLiteral(" · ") + formatBytes(*app.asset.sizeBytes);
    }
    CatalogCard::Trailing trailing = CatalogCard::Trailing::Install;
    // _installingId keeps the progress on the card after the flow has ended, while the reload is
    // still on its way; without it the card would turn back to "Install" for that time. Progress
    // is tested before the installed mark, so an update of an installed app shows as well.
    if (_installingId == id || _flows->activeFor(id)) {
        trailing = CatalogCard::Trailing::Progress;
    } else if (installed) {
        trailing = CatalogCard::Trailing::Installed;
    }
    card->bind(app, version, trailing);
}

void CatalogScreen::_install(const CatalogApp& app) {
    if (_installingId) return;  // one install at a time from this screen
    // Set before the flow starts and cleared by finished(), which every ending below has to reach.
    // An ending that missed it would block further installs from this screen.
    _installingId = QString::fromStdString(app.id);
    const std::optional<std::string> token =
        _loadedState ? _loadedState->auth.jwt : std::optional<std::string>();
    // Copied, because app refers into _catalog, and a refresh can replace that before the
    // callbacks run.
    const QString name = QString::fromStdString(app.name);
    // Started first: the card then shows a live Cancel that can take the focus from Install.
    QFuture<void> flow = _flows->install(app, token);
    _list->rebindAll();
    _rebuild();
    const auto finished = [this] {
        // Cleared first, as the rebind reads it to choose between progress, mark and button.
        _installingId.reset();
        _list->rebindAll();
        _rebuild();
    };
    whenDone(
        this, flow,
        [this, name, finished] {
            if (!_reload) {
                finished();
                return;
            }
            // The shell's reload hands back the state that shows the app as installed.
            whenDone(
                this, _reload(),
                [this, name, finished] {
                    showLauncherSnackBar(this, tr("Installed: ") + name);
                    finished();
                },
                [finished](const std::exception&) { finished(); });
        },
        [this, name, finished](const std::exception& error) {
            // A pause also ends the flow with an exception, but it is neither a cancel nor a
            // failure, so the card is released without a notice.
            if (isPaused(error)) {
                finished();
                return;
            }
            if (isCanceled(error)) {
                showLauncherSnackBar(this, tr("Install canceled: ") + name);
            } else {
                showFailureNotice(this, tr("Install failed: "), error);
            }
            finished();
        });
}
