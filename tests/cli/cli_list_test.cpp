/*
 * Checks how installed apps and catalog apps are merged into one list, and how that list is
 * rendered as JSON and as a plain table. A shared fixture supplies a state and a catalog;
 * cliListRows joins them by id, and the JSON and table tests feed that same result to their
 * renderers. A change to the fixture therefore moves the expectations of three tests at once.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tovik_cli.h"

namespace {

CatalogApp catalogApp(const std::string& id, const std::string& name, const std::string& version) {
    CatalogApp app;
    app.id = id;
    app.name = name;
    app.latest.version = version;
    return app;
}

InstalledAppEntry entry(const std::string& version, bool installed = true) {
    InstalledAppEntry made;
    made.version = version;
    made.installed = installed;
    return made;
}

// Installed: "older" (an update), "same" (none), "gone" (no longer in the catalog), and an
// uninstalled leftover; the catalog also offers "fresh" and repeats "same".
struct Library {
    AppState state;
    CatalogResponse catalog;
    Library() {
        state.installedApps = InstalledApps({{"older", entry("1.0.0")},
                                             {"same", entry("2.0.0")},
                                             {"gone", entry("0.1")},
                                             {"left", entry("1.0", false)}});
        // The second "same" carries 9.9, so a merge that let the later entry win would show a
        // wrong title and a false update.
        catalog.apps = {
            catalogApp("fresh", "Fresh App", "3.0"), catalogApp("same", "Same Äpp", "2.0.0"),
            catalogApp("older", "Older", "1.1.0"), catalogApp("same", "Same again", "9.9")};
    }
};

TEST(CliListTest, InstalledAppsFirstThenTheRestOfTheCatalog) {
    const Library library;
    const std::vector<CliListRow> rows = cliListRows(library.state, library.catalog);
    // Installed rows follow the state's order, not the catalog's. "gone" falls back to its id as
    // title; "left" is neither installed nor offered, so it has no row.
    const std::vector<CliListRow> expected = {
        {"older", "Older", "1.0.0", "1.1.0", true},
        {"same", "Same Äpp", "2.0.0", "2.0.0", false},
        {"gone", "gone", "0.1", std::nullopt, false},
        {"fresh", "Fresh App", std::nullopt, "3.0", false},
    };
    EXPECT_EQ(rows, expected);
}

TEST(CliListTest, JsonHasExactlyTheDocumentedKeys) {
    const Library library;
    // ordered_json keeps the keys as written, so the comparison below covers their order too.
    const auto document =
        nlohmann::ordered_json::parse(cliListJson(cliListRows(library.state, library.catalog)));
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 4u);
    for (const auto& object : document) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "installedVersion",
                                                  "catalogVersion", "updateAvailable"}));
    }
    EXPECT_EQ(document[0]["updateAvailable"], true);
    EXPECT_EQ(document[1]["title"], "Same Äpp");
    EXPECT_TRUE(document[2]["catalogVersion"].is_null());
    EXPECT_TRUE(document[3]["installedVersion"].is_null());
    EXPECT_EQ(document[3]["catalogVersion"], "3.0");
}

TEST(CliListTest, AnEmptyLibraryIsAnEmptyArray) { EXPECT_EQ(cliListJson({}), "[]\n"); }

TEST(CliListTest, TheTableLinesUpItsColumns) {
    const Library library;
    // Widths count characters, not bytes: "Same Äpp" has 8 characters in 9 bytes and gets three
    // blanks to reach column 11.
    EXPECT_EQ(cliListTable(cliListRows(library.state, library.catalog)),
              "ID     TITLE      INSTALLED  CATALOG  UPDATE\n"
              "older  Older      1.0.0      1.1.0    yes\n"
              "same   Same Äpp   2.0.0      2.0.0    -\n"
              "gone   gone       0.1        -        -\n"
              "fresh  Fresh App  -          3.0      -\n");
}

}  // namespace
