#pragma once

#include <QAbstractScrollArea>

#include <functional>
#include <vector>

// A scrolling list of cards that makes widgets only for the cards in view (and one screen
// beyond), and reuses them as the list scrolls: a catalog of thousands stays as quick to show
// and to scroll as one of ten, while every card keeps real, focusable, accessible controls.
// Keyboard focus moving into a card scrolls it into view, so Tab walks the whole list.
class CardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    using Binder = std::function<void(QWidget* card, int index)>;
    using Height = std::function<int(int index)>;

    CardList(Factory make, Binder bind, Height heightOf, QWidget* parent = nullptr);

    // The list now holds `count` cards: every shown card is bound again.
    void setCount(int count);
    int count() const { return _count; }
    // Binds the shown cards again (their data changed, not their number or heights).
    void rebindAll();
    // The card shown for the index, or null when it is out of view.
    QWidget* cardAt(int index) const;
    void scrollToIndex(int index);

    // Space between cards, and at the list's left and right.
    static constexpr int kGap = 8;
    static constexpr int kSideMargin = 16;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        QWidget* card = nullptr;
        int index = -1;
    };
    void _layoutCards(bool rebind);
    void _updateScrollRange();
    int _indexAt(int y) const;

    Factory _make;
    Binder _bind;
    Height _heightOf;
    int _count = 0;
    std::vector<int> _tops;  // top of each card in list coordinates, and the list's end
    std::vector<Slot> _slots;
};
