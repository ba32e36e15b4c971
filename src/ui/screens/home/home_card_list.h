#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>

#include <vector>

#include "screens/home/home_app_card.h"

class RunningFlows;

// The Home screen's scrolling list of cards. Only the rows in view have a card: cards are
// recycled as the list scrolls, so that thousands of installed apps cost what a screenful
// does. Each card's buttons are real focusable buttons; Tab and Shift+Tab walk them row by row
// and scroll the next row into view.
class HomeCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HomeCardList(RunningFlows* flows, QWidget* parent = nullptr);

    // Shows these rows, keeping the scroll position and the cards of apps still listed.
    void setRows(std::vector<HomeCardContent> rows);
    int rowCount() const { return static_cast<int>(_rows.size()); }
    // The card now showing the app, or null when its row is out of view.
    HomeAppCard* boundCard(const QString& appId) const { return _bound.value(appId); }
    // The cards in view, in row order.
    QList<HomeAppCard*> visibleCards() const;
    // Scrolls the app's row into view and returns its card (null when not listed).
    HomeAppCard* scrollToCard(const QString& appId);
    // A flow of the app started, moved on or ended: its row may grow or shrink.
    void flowChanged(const QString& appId);

signals:
    // A card was made: connect to its requests.
    void cardCreated(HomeAppCard* card);
    // A card now shows an app that it did not show before.
    void cardBound(HomeAppCard* card);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void _measureHeights();
    void _updateGeometry();
    void _layoutCards();
    HomeAppCard* _takeFreeCard();
    HomeAppCard* _cardContaining(const QWidget* widget) const;
    // The visible, enabled controls of the card in Tab order.
    static QList<QWidget*> _focusOrder(HomeAppCard* card);
    void _focusRow(int row, bool first);
    bool _leaveList(bool next);

    RunningFlows* _flows;
    std::vector<HomeCardContent> _rows;
    QHash<QString, int> _rowIndex;
    std::vector<int> _offsets;
    std::vector<int> _heights;
    int _contentHeight = 0;
    int _cardHeight = 0;
    int _progressHeight = 0;
    QSet<QString> _activeApps;
    QHash<QString, HomeAppCard*> _bound;
    QList<HomeAppCard*> _free;
};
