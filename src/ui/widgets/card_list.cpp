#include "widgets/card_list.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

CardList::CardList(Factory make, Binder bind, Height heightOf, QWidget* parent)
    : QAbstractScrollArea(parent),
      _make(std::move(make)),
      _bind(std::move(bind)),
      _heightOf(std::move(heightOf)) {
    setFrameShape(QFrame::NoFrame);
    // The cards' buttons take the focus, not the list itself.
    setFocusPolicy(Qt::NoFocus);
    // The cards sit on the window's own background, not on an input field's.
    viewport()->setBackgroundRole(QPalette::Window);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    _tops = {0};
    // Focus entering a card (Tab, a click) brings the whole card into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !viewport()->isAncestorOf(now)) return;
        for (const Slot& slot : _slots) {
            if (slot.card && slot.card->isVisible() && slot.card->isAncestorOf(now)) {
                scrollToIndex(slot.index);
                return;
            }
        }
    });
}

void CardList::setCount(int count) {
    _count = std::max(0, count);
    _tops.assign(static_cast<size_t>(_count) + 1, 0);
    for (int i = 0; i < _count; ++i) {
        _tops[static_cast<size_t>(i) + 1] = _tops[static_cast<size_t>(i)] + _heightOf(i) + kGap;
    }
    _updateScrollRange();
    _layoutCards(true);
}

void CardList::rebindAll() { _layoutCards(true); }

QWidget* CardList::cardAt(int index) const {
    for (const Slot& slot : _slots) {
        if (slot.index == index && slot.card && !slot.card->isHidden()) return slot.card;
    }
    return nullptr;
}

void CardList::scrollToIndex(int index) {
    if (index < 0 || index >= _count) return;
    const int top = _tops[static_cast<size_t>(index)];
    const int bottom = _tops[static_cast<size_t>(index) + 1] - kGap;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + height) {
        bar->setValue(bottom - height);
    }
}

void CardList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _updateScrollRange();
    _layoutCards(event->size().width() != event->oldSize().width());
}

void CardList::scrollContentsBy(int, int) { _layoutCards(false); }

void CardList::_updateScrollRange() {
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(height);
    bar->setRange(0, std::max(0, _tops.back() - height));
}

int CardList::_indexAt(int y) const {
    // The card whose span holds y (the gap below a card counts as that card).
    const auto after = std::upper_bound(_tops.begin(), _tops.end(), y);
    return static_cast<int>(after - _tops.begin()) - 1;
}

void CardList::_layoutCards(bool rebind) {
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // One screen beyond each edge, so Tab always finds the next card made.
    int first = 0;
    int last = -1;
    if (_count > 0) {
        first = std::clamp(_indexAt(scroll - height), 0, _count - 1);
        last = std::clamp(_indexAt(scroll + 2 * height), 0, _count - 1);
    }

    // Free the slots that left the range; keep the others where they are.
    std::vector<Slot*> free;
    for (Slot& slot : _slots) {
        if (slot.index < first || slot.index > last) {
            slot.index = -1;
            free.push_back(&slot);
        }
    }
    std::vector<bool> shown(static_cast<size_t>(std::max(0, last - first + 1)), false);
    for (const Slot& slot : _slots) {
        if (slot.index >= 0) shown[static_cast<size_t>(slot.index - first)] = true;
    }
    const int width = std::max(0, viewport()->width() - 2 * kSideMargin);
    const auto place = [&](Slot& slot, bool bind) {
        const auto i = static_cast<size_t>(slot.index);
        slot.card->setGeometry(kSideMargin, _tops[i] - scroll, width,
                               _tops[i + 1] - _tops[i] - kGap);
        if (bind) _bind(slot.card, slot.index);
        slot.card->show();
    };
    for (Slot& slot : _slots) {
        if (slot.index >= 0) place(slot, rebind);
    }
    for (int index = first; index <= last; ++index) {
        if (shown[static_cast<size_t>(index - first)]) continue;
        Slot* slot = nullptr;
        if (!free.empty()) {
            slot = free.back();
            free.pop_back();
        } else {
            _slots.push_back(Slot{_make(viewport()), -1});
            slot = &_slots.back();
            // The vector may have moved: the pointers to free slots are stale.
            free.clear();
            for (Slot& other : _slots) {
                if (other.index < 0 && &other != slot) free.push_back(&other);
            }
        }
        slot->index = index;
        place(*slot, true);
    }
    for (Slot* slot : free) slot->card->hide();

    // Tab follows the list's order, not the order in which the cards were made.
    std::vector<Slot*> ordered;
    for (Slot& slot : _slots) {
        if (slot.index >= 0) ordered.push_back(&slot);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Slot* a, const Slot* b) { return a->index < b->index; });
    std::vector<QWidget*> chain;
    for (const Slot* slot : ordered) {
        for (QWidget* child : slot->card->findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && !child->isHidden()) chain.push_back(child);
        }
    }
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}
