/*
 * Keeps a list of apps together with folded copies of their texts, and derives from them which
 * indices to show and in what order. The setters store their input and clear validity flags; the
 * sorting and filtering wait until a result is asked for. shown() then sorts through _order() and
 * filters through _matches(), caching both steps, so a new query or filter reuses the sorted
 * order. A setter that clears _orderValid must clear _shownValid too, because shown() returns its
 * cache without looking at the order.
 */
#include "models/library_view.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

// Titles, descriptions and queries all go through here, so they compare in one form. Decomposing
// must come first: a precomposed "é" counts as a letter and would pass the category check below
// with its accent.
QString searchFolded(QStringView text) {
    // Compatibility decomposition splits "é" into "e" and a combining accent, and "ﬁ" into
    // "fi"; the marks are then dropped.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Mark_SpacingCombining) {
            continue;
        }
        bare.append(c);
    }
    return bare.toCaseFolded();
}

namespace {

// Orders texts by their characters, except that a run of digits counts by its value.
int naturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit()) ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit()) ++jEnd;
            // Leading zeros aside, a longer run is a larger number.
            while (i + 1 < iEnd && a[i] == QLatin1Char('0')) ++i;
            while (j + 1 < jEnd && b[j] == QLatin1Char('0')) ++j;
            // "App 007" against "App 10": the zeros are skipped, "7" and "10" remain, and length 1
            // against 2 returns -1. The skipping stops at the last digit, so "000" still counts as
            // "0".
            if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j ? -1 : 1;
            // With equal lengths, comparing the digits 0 to 9 as text gives the order of their
            // values, and no number is built that could overflow on a long run.
            const int digits =
                QStringView(a).sliced(i, iEnd - i).compare(QStringView(b).sliced(j, jEnd - j));
            if (digits != 0) return digits;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and the shorter one goes first: "App" before "App 2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Also reached by texts that differ only in leading zeros, such as "App 7" and "App 07", so 0
    // does not mean identical.
    return 0;
}

}  // namespace

void LibraryView::setItems(std::vector<LibraryItem> items) {
    _items = std::move(items);
    _foldedTitles.clear();
    _foldedTitles.reserve(_items.size());
    _folded.clear();
    _folded.reserve(_items.size());
    for (const LibraryItem& item : _items) {
        _foldedTitles.push_back(searchFolded(item.title));
        // The line break keeps a typed word from matching across the seam: title "Note" with
        // description "Book" is not found by "notebook".
        _folded.push_back(_foldedTitles.back() + QLatin1Char('\n') +
                          searchFolded(item.description));
    }
    _orderValid = false;
    _shownValid = false;
}

void LibraryView::setStatus(int index, bool installed, bool updateAvailable,
                            const QString& installedAt) {
    // An index outside the list is ignored.
    if (index < 0 || index >= static_cast<int>(_items.size())) return;
    LibraryItem& item = _items[static_cast<size_t>(index)];
    if (item.installed == installed && item.updateAvailable == updateAvailable &&
        item.installedAt == installedAt) {
        return;
    }
    item.installed = installed;
    item.updateAvailable = updateAvailable;
    if (item.installedAt != installedAt) {
        item.installedAt = installedAt;
        // Only the Recent order reads installedAt. Under another order the sorted indices stay
        // valid, and a later switch to Recent sorts anew anyway.
        if (_sort == LibrarySort::Recent) _orderValid = false;
    }
    _shownValid = false;
}

void LibraryView::setSize(int index, std::optional<std::int64_t> bytes) {
    if (index < 0 || index >= static_cast<int>(_items.size())) return;
    LibraryItem& item = _items[static_cast<size_t>(index)];
    if (item.sizeBytes == bytes) return;
    item.sizeBytes = bytes;
    // No filter looks at the size, so under the other orders both caches stay valid.
    if (_sort == LibrarySort::Size) {
        _orderValid = false;
        _shownValid = false;
    }
}

void LibraryView::setSort(LibrarySort sort) {
    if (_sort == sort) return;
    _sort = sort;
    _orderValid = false;
    _shownValid = false;
}

void LibraryView::setQuery(const QString& query) {
    if (_query == query) return;
    _query = query;
    _words.clear();
    // An empty query, or one of spaces only, leaves no words, and _matches() then lets every app
    // through that passes the filter.
    for (const QString& word : searchFolded(query).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        _words.push_back(word);
    }
    _shownValid = false;
}

void LibraryView::setFilter(LibraryFilter filter) {
    if (_filter == filter) return;
    _filter = filter;
    _shownValid = false;
}

bool LibraryView::_matches(int index) const {
    const LibraryItem& item = _items[static_cast<size_t>(index)];
    switch (_filter) {
        case LibraryFilter::All:
            break;
        case LibraryFilter::Installed:
            if (!item.installed) return false;
            break;
        case LibraryFilter::UpdatesAvailable:
            if (!item.updateAvailable) return false;
            break;
        case LibraryFilter::NotInstalled:
            if (item.installed) return false;
            break;
    }
    const QString& text = _folded[static_cast<size_t>(index)];
    // Words match as substrings, in any order and in either text: "edit pho" finds "Photo Editor".
    return std::all_of(_words.begin(), _words.end(),
                       [&text](const QString& word) { return text.contains(word); });
}

// Const because shown() and updatesInOrder() call it; it writes only the mutable cache.
void LibraryView::_order() const {
    if (_orderValid) return;
    _ordered.resize(_items.size());
    // Starts again from 0, 1, 2 and so on, which already is the Listed order.
    std::iota(_ordered.begin(), _ordered.end(), 0);
    // Names compare as people read them: without case or accents ("é" beside "e") and with
    // numbers by value ("App 9" before "App 10"); the list's order breaks ties.
    const auto byName = [this](int a, int b) {
        const int order = naturalCompare(_foldedTitles[static_cast<size_t>(a)],
                                         _foldedTitles[static_cast<size_t>(b)]);
        // Falling back to the index means two different apps never compare equal, so std::sort,
        // which is not stable, still gives one definite order.
        return order != 0 ? order < 0 : a < b;
    };
    const auto& items = _items;
    switch (_sort) {
        case LibrarySort::Listed:
            break;
        case LibrarySort::Name:
            std::sort(_ordered.begin(), _ordered.end(), byName);
            break;
        case LibrarySort::Recent:
            // Never installed last; among the rest the latest first (ISO texts order as times).
            std::sort(_ordered.begin(), _ordered.end(), [&](int a, int b) {
                const QString& at = items[static_cast<size_t>(a)].installedAt;
                const QString& bt = items[static_cast<size_t>(b)].installedAt;
                if (at != bt) {
                    // The two differ, so at most one is empty; a goes first exactly when b is the
                    // empty one.
                    if (at.isEmpty() || bt.isEmpty()) return bt.isEmpty();
                    return at > bt;
                }
                return byName(a, b);
            });
            break;
        case LibrarySort::Size:
            // Not measured yet last; among the rest the largest first.
            std::sort(_ordered.begin(), _ordered.end(), [&](int a, int b) {
                const auto& as = items[static_cast<size_t>(a)].sizeBytes;
                const auto& bs = items[static_cast<size_t>(b)].sizeBytes;
                if (as != bs) {
                    // Here too at most one is absent, and the measured app goes first.
                    if (!as || !bs) return !bs;
                    return *as > *bs;
                }
                return byName(a, b);
            });
            break;
    }
    _orderValid = true;
}

// The reference is to the cache itself: the first call after a change refills it, which
// invalidates iterators a caller still holds.
const std::vector<int>& LibraryView::shown() const {
    if (_shownValid) return _shown;
    _order();
    _shown.clear();
    for (const int index : _ordered) {
        if (_matches(index)) _shown.push_back(index);
    }
    _shownValid = true;
    return _shown;
}

// Skips _matches(), so neither query nor filter hides an update. It may renew the order but leaves
// _shownValid alone, so shown() still filters again when due.
std::vector<int> LibraryView::updatesInOrder() const {
    _order();
    std::vector<int> updates;
    for (const int index : _ordered) {
        if (_items[static_cast<size_t>(index)].updateAvailable) updates.push_back(index);
    }
    return updates;
}
