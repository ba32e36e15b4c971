/*
 * Checks which items LibraryView shows, and in what order, as search, filter and sort change. Each
 * test builds its own view from item() and compares the result as titles, which titles() looks up
 * through the indices from shown(). No state is shared between tests. The setters are called in
 * different orders across the tests, because the result must follow the current settings and not
 * the sequence of calls.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "models/library_view.h"

namespace {

// The defaults describe an item that isn't installed and has no install time. The texts are read
// as UTF-8, so this file must be saved in that encoding.
LibraryItem item(const char* title, const char* description = "", bool installed = false,
                 bool update = false, const char* at = "") {
    LibraryItem made;
    made.title = QString::fromUtf8(title);
    made.description = QString::fromUtf8(description);
    made.installed = installed;
    made.updateAvailable = update;
    made.installedAt = QString::fromUtf8(at);
    return made;
}

QStringList titles(const LibraryView& view) {
    QStringList shown;
    // shown() holds positions in items(), not items, so sorting and filtering leave the items
    // where they are.
    for (const int index : view.shown()) shown << view.items()[static_cast<size_t>(index)].title;
    return shown;
}

struct SearchCase {
    const char* name;
    const char* query;
    const char* expected;  // titles shown, comma-separated, in name order
};

// Found by GoogleTest through the argument's type, so it must stay in the same namespace as
// SearchCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class LibrarySearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(LibrarySearchTest, FindsTitlesAndDescriptionsWithoutCaseOrAccents) {
    LibraryView view;
    view.setSort(LibrarySort::Name);
    view.setItems({item("Éclair Notes", "Write things down"),
                   item("Straße Maps", "Karten für unterwegs"),
                   item("Zoë Player", "Plays ÆON music"), item("Пример", "Русский текст"),
                   item("café", "ﬁle manager"), item("Plain", "")});
    view.setQuery(QString::fromUtf8(GetParam().query));
    // Joined into one string, so no title may contain a comma. An empty expected text means that
    // nothing is shown.
    EXPECT_EQ(titles(view).join(QLatin1Char(',')), QString::fromUtf8(GetParam().expected));
}

// The query is split at spaces, and each word must occur somewhere in the title or description.
// "notes write" finds Éclair Notes with one word in each. "notes maps" finds nothing, as the two
// words belong to different items. Folding applies to both sides: "fur" finds "für", and "file"
// finds a word that starts with the single character "ﬁ".
const SearchCase kSearchCases[] = {
    {"Empty", "", "café,Éclair Notes,Plain,Straße Maps,Zoë Player,Пример"},
    {"OnlySpaces", "   ", "café,Éclair Notes,Plain,Straße Maps,Zoë Player,Пример"},
    {"AccentTypedWithout", "eclair", "Éclair Notes"},
    {"AccentTypedWith", "CAFÉ", "café"},
    {"UpperCaseQuery", "ZOE", "Zoë Player"},
    {"Description", "unterwegs", "Straße Maps"},
    {"DescriptionAccentFolded", "fur", "Straße Maps"},
    {"Ligature", "file", "café"},
    {"Cyrillic", "ПРИМ", "Пример"},
    {"CyrillicDescription", "русский", "Пример"},
    {"EveryWordMustMatch", "notes write", "Éclair Notes"},
    {"WordsInAnyOrder", "down eclair", "Éclair Notes"},
    {"OneWordMissing", "notes maps", ""},
    {"NoMatch", "xyz", ""},
    {"Sharp_s_AsTyped", "straße", "Straße Maps"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LibrarySearchTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LibraryViewTest, FiltersCombineWithTheSearch) {
    LibraryView view;
    view.setSort(LibrarySort::Name);
    view.setItems({item("Alpha", "", true, true), item("Beta", "", true, false),
                   item("Gamma", "", false, false), item("Alpine", "", false, false)});
    const struct {
        LibraryFilter filter;
        const char* query;
        const char* expected;
    } cases[] = {
        {LibraryFilter::All, "", "Alpha,Alpine,Beta,Gamma"},
        {LibraryFilter::Installed, "", "Alpha,Beta"},
        {LibraryFilter::UpdatesAvailable, "", "Alpha"},
        {LibraryFilter::NotInstalled, "", "Alpine,Gamma"},
        {LibraryFilter::NotInstalled, "alp", "Alpine"},
        {LibraryFilter::Installed, "alp", "Alpha"},
        {LibraryFilter::UpdatesAvailable, "beta", ""},
    };
    // One view serves all the cases, and each sets both filter and query, so nothing is left from
    // the case before. With Installed and "alp", the search matches Alpha and Alpine, and the
    // filter leaves Alpha.
    for (const auto& c : cases) {
        view.setFilter(c.filter);
        view.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(titles(view).join(QLatin1Char(',')), QString::fromUtf8(c.expected))
            << "filter " << static_cast<int>(c.filter) << " query " << c.query;
    }
}

TEST(LibraryViewTest, KeepsTheListsOwnOrderUntilAskedForAnother) {
    LibraryView view;
    view.setItems({item("Zulu"), item("alpha"), item("Mike"), item("alpha")});
    EXPECT_EQ(titles(view), QStringList({"Zulu", "alpha", "Mike", "alpha"}));
    view.setSort(LibrarySort::Name);
    EXPECT_EQ(titles(view), QStringList({"alpha", "alpha", "Mike", "Zulu"}));
    // Going back to Listed works only because sorting by name never reordered the items
    // themselves.
    view.setSort(LibrarySort::Listed);
    EXPECT_EQ(titles(view), QStringList({"Zulu", "alpha", "Mike", "alpha"}));
}

TEST(LibraryViewTest, SortsByNameAsPeopleRead) {
    LibraryView view;
    view.setSort(LibrarySort::Name);
    // Compared by character codes, "app 10" would come before "App 9", and "Émile" after "zed".
    view.setItems(
        {item("app 10"), item("App 9"), item("Émile"), item("Ernie"), item("zed"), item("Zed")});
    // Numbers by value, accents beside their letter, case only breaking ties (in list order).
    EXPECT_EQ(titles(view), QStringList({"App 9", "app 10", "Émile", "Ernie", "zed", "Zed"}));
}

TEST(LibraryViewTest, SortsByLastInstallOrUpdateWithNeverInstalledLast) {
    LibraryView view;
    // All times are UTC in one fixed-width form, so their text order is also their time order.
    // Never B is listed before Never A but shown after it: items without a time fall back to name
    // order, not list order.
    view.setItems({item("Old", "", true, false, "2026-01-02T10:00:00Z"), item("Never B"),
                   item("New", "", true, false, "2026-12-01T09:00:00Z"), item("Never A"),
                   item("Mid", "", true, false, "2026-06-30T23:59:59Z")});
    view.setSort(LibrarySort::Recent);
    EXPECT_EQ(titles(view), QStringList({"New", "Mid", "Old", "Never A", "Never B"}));
}

TEST(LibraryViewTest, SortsBySizeLargestFirstAndFollowsNewMeasurements) {
    LibraryView view;
    view.setItems({item("Small"), item("Unmeasured"), item("Large"), item("Medium")});
    // The index is the position in the list given to setItems(), not the place on screen. The next
    // size doesn't fit in 32 bits.
    view.setSize(0, 10);
    view.setSize(2, 3'000'000'000LL);
    view.setSize(3, 5'000);
    view.setSort(LibrarySort::Size);
    EXPECT_EQ(titles(view), QStringList({"Large", "Medium", "Small", "Unmeasured"}));
    // The order is updated at once: 6,000 moves the item from last place to just ahead of Medium
    // with its 5,000.
    view.setSize(1, 6'000);
    EXPECT_EQ(titles(view), QStringList({"Large", "Unmeasured", "Medium", "Small"}));
    // Under another order a new size changes nothing shown.
    view.setSort(LibrarySort::Name);
    // Small is now the largest and would lead under Size, yet it keeps its place by name. Index 0
    // still means Small after all the sorting.
    view.setSize(0, 9'000'000'000LL);
    EXPECT_EQ(titles(view), QStringList({"Large", "Medium", "Small", "Unmeasured"}));
}

TEST(LibraryViewTest, UpdatesComeInTheOrderShownWhateverIsSearched) {
    LibraryView view;
    view.setSort(LibrarySort::Name);
    view.setItems({item("Charlie", "", true, true), item("Alpha", "", true, true),
                   item("Bravo", "", true, false), item("Delta", "", true, true)});
    view.setQuery(QStringLiteral("delta"));
    view.setFilter(LibraryFilter::Installed);
    // Search and filter are ignored, but the sort counts: Alpha, Charlie and Delta are at
    // positions 1, 0 and 3. Bravo has no update and is left out, though Delta alone would be
    // shown.
    EXPECT_EQ(view.updatesInOrder(), std::vector<int>({1, 0, 3}));
}

TEST(LibraryViewTest, NewItemsDropTheOldOrder) {
    LibraryView view;
    view.setSort(LibrarySort::Name);
    view.setItems({item("B"), item("A")});
    EXPECT_EQ(titles(view), QStringList({"A", "B"}));
    // The new list is longer on purpose: an order kept from the first two items would never reach
    // index 2, and E would be missing. The chosen sort stays in force for the new items.
    view.setItems({item("D"), item("C"), item("E")});
    EXPECT_EQ(titles(view), QStringList({"C", "D", "E"}));
}

}  // namespace
