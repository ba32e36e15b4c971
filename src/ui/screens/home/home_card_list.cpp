/*
 * Keeps a long column of app cards scrolling smoothly with widgets for little more than the rows
 * in view. New rows, a resize or a row that grows or shrinks first recompute the offsets and
 * heights of the rows, then place the cards; plain scrolling only places them. Cards whose rows
 * leave the view are hidden and pooled, and rows coming into view draw on that pool first. Tab is
 * steered by hand from row to row, because a row out of view usually has no widget that Qt's own
 * focus chain could reach.
 */
#include "screens/home/home_card_list.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"

namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 12;

// isVisible() is false inside a hidden parent too, so the buttons of pooled cards never qualify.
// The mask accepts StrongFocus, which contains the TabFocus bit, but not ClickFocus.
bool takesTab(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

}  // namespace

HomeCardList::HomeCardList(RunningFlows* flows, QWidget* parent)
    : QAbstractScrollArea(parent), _flows(flows) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    // One sheet for every card: parsed once, matched by object names.
    viewport()->setStyleSheet(HomeAppCard::listStyleSheet());
    verticalScrollBar()->setSingleStep(40);
    // Tab into the list lands on the first card in view (see focusInEvent).
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Installed applications"));
    // Has to follow setStyleSheet: the probe card is a child of the viewport and takes its
    // measures from that sheet.
    _measureHeights();
}

void HomeCardList::_measureHeights() {
    // Every card has the same rows, so one measured card gives the height of all.
    HomeAppCard probe(_flows, viewport());
    probe.setContent(
        {QStringLiteral("-"), QStringLiteral("Probe"), QStringLiteral("1.0"), {}, true, {}, {}});
    // Style sheet fonts and paddings take effect on polish, which otherwise waits until the widget
    // is shown.
    probe.ensurePolished();
    _cardHeight = probe.sizeHint().height();
    FlowProgressView progress(_flows, QString(), &probe);
    progress.ensurePolished();
    // What a running flow adds to a row: the progress view and one more gap of the card's layout.
    // A view of 40 with a spacing of 8 adds 48.
    _progressHeight = progress.sizeHint().height() + probe.layout()->spacing();
}

void HomeCardList::setRows(std::vector<HomeCardContent> rows) {
    _rows = std::move(rows);
    // App ids have to be unique, since row numbers and cards are both keyed by id. _bound is left
    // alone here, so _layoutCards can keep the cards of apps still listed.
    _rowIndex.clear();
    _rowIndex.reserve(static_cast<qsizetype>(_rows.size()));
    for (int i = 0; i < static_cast<int>(_rows.size()); ++i) _rowIndex.insert(_rows[i].appId, i);
    _updateGeometry();
    _layoutCards();
}

QList<HomeAppCard*> HomeCardList::visibleCards() const {
    QList<std::pair<int, HomeAppCard*>> byRow;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (auto it = _bound.cbegin(); it != _bound.cend(); ++it) {
        const int row = _rowIndex.value(it.key(), -1);
        // _bound may also hold the focused card after its row was scrolled away, so being bound is
        // not enough. A row that only touches an edge of the view does not count.
        if (row < 0 || _offsets[row] >= bottom || _offsets[row] + _heights[row] <= top) continue;
        byRow.push_back({row, it.value()});
    }
    std::sort(byRow.begin(), byRow.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<HomeAppCard*> cards;
    for (const auto& [row, card] : byRow) cards.push_back(card);
    return cards;
}

HomeAppCard* HomeCardList::scrollToCard(const QString& appId) {
    const int row = _rowIndex.value(appId, -1);
    if (row < 0) return nullptr;
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int height = viewport()->height();
    // Scrolls no further than needed and leaves one spacing beside the card. With a view of 400 at
    // position 0, a row at 500 with height 100 gives 500 + 100 + 12 - 400 = 212.
    if (_offsets[row] - kSpacing < top) {
        bar->setValue(_offsets[row] - kSpacing);
    } else if (_offsets[row] + _heights[row] + kSpacing > top + height) {
        bar->setValue(_offsets[row] + _heights[row] + kSpacing - height);
    }
    // The bar triggers a layout only when its value changes; this call binds the card in the other
    // cases too.
    _layoutCards();
    return _bound.value(appId);
}

void HomeCardList::flowChanged(const QString& appId) {
    const bool active = _flows->showsProgress(appId);
    if (HomeAppCard* card = _bound.value(appId)) card->refreshFlow();
    // Progress within a flow ends here; only a start or an end changes the row's height. The set
    // is updated for unlisted apps as well, so a row added later gets the right height.
    if (active == _activeApps.contains(appId)) return;
    if (active) {
        _activeApps.insert(appId);
    } else {
        _activeApps.remove(appId);
    }
    if (_rowIndex.contains(appId)) {
        _updateGeometry();
        _layoutCards();
    }
}

void HomeCardList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _updateGeometry();
    _layoutCards();
}

// The bar already has its new value here, and placing the cards from it takes the place of
// shifting the contents.
void HomeCardList::scrollContentsBy(int, int) { _layoutCards(); }

void HomeCardList::_updateGeometry() {
    const size_t count = _rows.size();
    _offsets.resize(count);
    _heights.resize(count);
    int y = kMargin;
    for (size_t i = 0; i < count; ++i) {
        _offsets[i] = y;
        _heights[i] = _cardHeight + (_activeApps.contains(_rows[i].appId) ? _progressHeight : 0);
        y += _heights[i] + kSpacing;
    }
    // Replaces the gap after the last row with the bottom margin. Two rows of 100 start at 16 and
    // 128, y ends at 240, and the content is 240 - 12 + 16 = 244 high.
    _contentHeight = count ? y - kSpacing + kMargin : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A smaller range can pull the scroll value down, which calls scrollContentsBy and so
    // _layoutCards at once. Offsets and heights must therefore be complete by now.
    bar->setRange(0, std::max(0, _contentHeight - viewport()->height()));
}

HomeAppCard* HomeCardList::_takeFreeCard() {
    if (!_free.isEmpty()) return _free.takeLast();
    auto* card = new HomeAppCard(_flows, viewport());
    // Announced once per widget, not per app: a card from the pool keeps the connections made for
    // it here.
    emit cardCreated(card);
    return card;
}

void HomeCardList::_layoutCards() {
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int count = static_cast<int>(_rows.size());
    // The first row that reaches into view.
    int first = static_cast<int>(std::upper_bound(_offsets.begin(), _offsets.end(), top) -
                                 _offsets.begin()) -
                1;
    // At the top of the list the search gives -1, as the first row starts at kMargin. The loop
    // below then skips a row that ended above the view, which happens when the view begins in the
    // gap between two rows.
    first = std::max(first, 0);
    while (first < count && _offsets[first] + _heights[first] <= top) ++first;
    int last = first;
    while (last < count && _offsets[last] < bottom) ++last;

    // Cards whose rows left the view go back to the pool, except the one holding the focus.
    QWidget* focused = QApplication::focusWidget();
    for (auto it = _bound.begin(); it != _bound.end();) {
        const int row = _rowIndex.value(it.key(), -1);
        const bool inView = row >= first && row < last;
        // Hiding a focused button would make Qt pass the focus on, so this card stays bound to its
        // row while scrolled away.
        const bool keepsFocus = row >= 0 && focused && it.value()->isAncestorOf(focused);
        if (inView || keepsFocus) {
            ++it;
            continue;
        }
        if (row < 0 && it.value()->holdsFocus()) {
            // The app left the list (uninstalled): the focus waits on the list rather than
            // jump to another app's button.
            setFocus(Qt::OtherFocusReason);
        }
        it.value()->hide();
        _free.push_back(it.value());
        it = _bound.erase(it);
    }
    const int width = std::max(0, viewport()->width() - 2 * kMargin);
    for (int row = first; row < last; ++row) {
        const HomeCardContent& content = _rows[static_cast<size_t>(row)];
        HomeAppCard* card = _bound.value(content.appId);
        const bool newlyBound = !card;
        if (newlyBound) {
            card = _takeFreeCard();
            _bound.insert(content.appId, card);
        }
        card->setContent(content);
        // Comes after setContent, because receivers read the app from the card's content.
        if (newlyBound) emit cardBound(card);
    }
    for (auto it = _bound.cbegin(); it != _bound.cend(); ++it) {
        // The loop above dropped cards without a row, so this lookup finds one. The focused card
        // outside the view gets its true position beyond the viewport's edge.
        const int row = _rowIndex.value(it.key());
        it.value()->setGeometry(kMargin, _offsets[row] - top, width, _heights[row]);
        it.value()->show();
    }
}

HomeAppCard* HomeCardList::_cardContaining(const QWidget* widget) const {
    for (HomeAppCard* card : _bound) {
        if (widget && card->isAncestorOf(widget)) return card;
    }
    return nullptr;
}

QList<QWidget*> HomeCardList::_focusOrder(HomeAppCard* card) {
    QList<QWidget*> order;
    for (QWidget* widget :
         {static_cast<QWidget*>(card->launchButton()), static_cast<QWidget*>(card->updateButton()),
          static_cast<QWidget*>(card->uninstallButton()),
          static_cast<QWidget*>(card->moreButton())}) {
        if (takesTab(widget)) order.push_back(widget);
    }
    if (card->progressView()) {
        for (QWidget* widget : {static_cast<QWidget*>(card->progressView()->pauseButton()),
                                static_cast<QWidget*>(card->progressView()->cancelButton())}) {
            if (takesTab(widget)) order.push_back(widget);
        }
    }
    return order;
}

void HomeCardList::_focusRow(int row, bool first) {
    // Scrolling comes first, since a row out of view may have no card until then.
    HomeAppCard* card = scrollToCard(_rows[static_cast<size_t>(row)].appId);
    if (!card) return;
    const QList<QWidget*> order = _focusOrder(card);
    if (order.isEmpty()) return;
    (first ? order.first() : order.last())
        ->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// A focused button passes Tab up through its parents, so the keys of all cards arrive here. With
// four controls, Tab on index 3 gives target 4, which is past the end, and moves on to the next
// row's first control.
bool HomeCardList::focusNextPrevChild(bool next) {
    QWidget* focused = QApplication::focusWidget();
    HomeAppCard* card = _cardContaining(focused);
    if (!card) return QAbstractScrollArea::focusNextPrevChild(next);
    const QList<QWidget*> order = _focusOrder(card);
    const qsizetype at = order.indexOf(focused);
    const qsizetype target = at + (next ? 1 : -1);
    if (at >= 0 && target >= 0 && target < order.size()) {
        // The card holds the focus, so this scroll cannot recycle it and the pointers in order
        // stay valid.
        scrollToCard(card->content().appId);
        order[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const int row = _rowIndex.value(card->content().appId, -1) + (next ? 1 : -1);
    if (row >= 0 && row < rowCount()) {
        _focusRow(row, next);
        return true;
    }
    return _leaveList(next);
}

bool HomeCardList::_leaveList(bool next) {
    // The first control outside the list, in the window's Tab order.
    QWidget* candidate = next ? nextInFocusChain() : previousInFocusChain();
    // The focus chain is a ring, so coming back to the list means that nothing else takes Tab.
    // Card buttons are passed over, as their place in the chain does not follow the rows.
    while (candidate && candidate != this) {
        if (!isAncestorOf(candidate) && takesTab(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    }
    return false;
}

void HomeCardList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Only Tab and Shift+Tab walk into a card; focus given otherwise stays on the list.
    const bool tabbed =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (_rows.empty() || !tabbed) return;
    // Shift+Tab enters at the last control of the last card in view, so that walking backwards
    // goes up the rows.
    if (event->reason() == Qt::BacktabFocusReason) {
        _focusRow(visibleCards().isEmpty()
                      ? 0
                      : _rowIndex.value(visibleCards().back()->content().appId, 0),
                  false);
    } else {
        _focusRow(visibleCards().isEmpty()
                      ? 0
                      : _rowIndex.value(visibleCards().front()->content().appId, 0),
                  true);
    }
}
