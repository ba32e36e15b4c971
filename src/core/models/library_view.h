#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The text a search compares: accents removed and case folded, so that "eclair" finds
// "Éclair" and "ÉCLAIR" finds "éclair".
QString searchFolded(QStringView text);

// Which apps a list shows.
enum class LibraryFilter { All, Installed, UpdatesAvailable, NotInstalled };
// In which order: as the list came (the catalog's order, the state's order); by name; most
// recently installed or updated first; largest first.
enum class LibrarySort { Listed, Name, Recent, Size };

// What a list knows of one app for searching, filtering and sorting.
struct LibraryItem {
    QString title;
    QString description;
    bool installed = false;
    bool updateAvailable = false;
    // The last install or update as the state records it (ISO 8601, UTC); empty when none.
    QString installedAt;
    // Size on disk once measured.
    std::optional<std::int64_t> sizeBytes;
};

// The apps of a list as the user asked to see them. The texts are folded and the order is
// worked out when the items or the order change, so that each typed character costs one scan
// of prepared text: thousands of apps re-filter faster than a key repeats.
class LibraryView {
public:
    void setItems(std::vector<LibraryItem> items);
    // An app was installed, updated or removed: its texts stay, its status changes.
    void setStatus(int index, bool installed, bool updateAvailable, const QString& installedAt);
    // A changed size moves the app only under the size order.
    void setSize(int index, std::optional<std::int64_t> bytes);
    void setSort(LibrarySort sort);
    // Words separated by spaces; an app matches when its title or description holds every one.
    void setQuery(const QString& query);
    void setFilter(LibraryFilter filter);

    const std::vector<LibraryItem>& items() const { return _items; }
    LibrarySort sort() const { return _sort; }
    LibraryFilter filter() const { return _filter; }
    const QString& query() const { return _query; }
    // Indices into items(), in the order shown.
    const std::vector<int>& shown() const;
    // Indices into items() of every app with an update, in the order shown when nothing is
    // searched or filtered.
    std::vector<int> updatesInOrder() const;

private:
    bool _matches(int index) const;
    void _order() const;

    std::vector<LibraryItem> _items;
    std::vector<QString> _foldedTitles;
    // Title and description, for the search.
    std::vector<QString> _folded;
    LibrarySort _sort = LibrarySort::Listed;
    LibraryFilter _filter = LibraryFilter::All;
    QString _query;
    std::vector<QString> _words;
    mutable bool _orderValid = false;
    mutable std::vector<int> _ordered;
    mutable bool _shownValid = false;
    mutable std::vector<int> _shown;
};
