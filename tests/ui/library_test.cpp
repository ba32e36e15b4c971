/*
 * Drives the launcher window against a local test server and a temporary data directory, checking
 * search, sorting, filtering, updates and the update-check settings. The fixture points the stored
 * settings at the server. A test then publishes and installs apps through the services, opens the
 * window on a tab, acts on its widgets and polls until the result shows. What is installed must be
 * arranged before the window opens, while publishing again afterwards plays the part of a new
 * release. Results are read both from the widgets and from freshly loaded state, so a change that
 * reached just one of them is noticed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <chrono>
#include <fstream>

#include "flows/running_flows.h"
#include "flows/update_checker.h"
#include "os/credential_store.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_app_card.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "screens/settings/app_update_settings.h"
#include "screens/settings/settings_screen.h"
#include "services/install_service.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"
#include "widgets/card_list.h"
#include "widgets/library_toolbar.h"

namespace {

using namespace std::chrono_literals;

// Milliseconds. It is an upper bound and not a delay, since qWaitFor returns as soon as its
// condition holds.
constexpr int kWait = 20000;

// Gives an empty string both when no notice is up and when the notice is not a QLabel, so it can
// be polled before a notice appears.
QString noticeText() {
    auto* label = qobject_cast<QLabel*>(currentLauncherNotice());
    return label ? label->text() : QString();
}

// Member order matters here: members are built from top to bottom and destroyed in reverse. The
// data directory therefore outlasts everything else, and the flows outlast the shell that was
// given a pointer to them.
class LibraryTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    // Built from the two members above it, so it has to stay declared after them.
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    RunningFlows flows;
    std::unique_ptr<LauncherShell> shell;

    void SetUp() override {
        CredentialStore::system()->remove();
        // Long enough that a notice is still up when a polling test reads it; TearDown puts 3500
        // ms back because the setting is not part of the fixture and would carry over to later
        // tests.
        setLauncherNoticeDuration(60s);
        AppState state = states.load();
        // Saved before a shell exists, so the window reads the test server's address from its
        // first load on.
        states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    }

    // The window goes first, so that nothing in it can start new work while the rest winds down.
    // Flows are then cancelled and given up to 10 seconds, and the thread pool is drained without
    // a limit, because background tasks may still use the directories and the server that are
    // destroyed next.
    void TearDown() override {
        shell.reset();
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
        setLauncherNoticeDuration(3500ms);
    }

    // Installs through the service without a window, as the starting state of a test. Installing
    // 1.0 and then publishing 2.0 under the same id yields an app with an update waiting.
    void install(const CatalogApp& app) { InstallService(states, std::nullopt).installApp(app); }

    // An ASSERT in a helper leaves just the helper, not the test that called it; the failure is
    // recorded but the test runs on. The click on the tab is followed by a wait because most tabs
    // switch after a reload of the state.
    void open(int tab) {
        shell = std::make_unique<LauncherShell>(&flows);
        shell->resize(1000, 700);
        shell->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        shell->tabButton(tab)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->selectedIndex() == tab; }, kWait));
    }

    // The cast is unchecked and relies on the screen at this index being of that type. It needs an
    // open shell, as does home().
    CatalogScreen* catalogScreen() {
        return static_cast<CatalogScreen*>(shell->screen(LauncherShell::kCatalog));
    }
    HomePage* home() { return static_cast<HomePage*>(shell->screen(LauncherShell::kHome)); }

    void openCatalog() {
        open(LauncherShell::kCatalog);
        // The end of loading is not enough, as a load may end without a catalog; catalogTitles()
        // dereferences it and needs both.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !catalogScreen()->isLoading() && catalogScreen()->catalog(); }, kWait));
    }

    // shownApps() holds indices into the catalog's app list, so the titles come out in the order
    // shown, after filtering and sorting. With apps Bravo, Charlie, Alpha and indices 2, 0 the
    // result is Alpha, Bravo.
    QStringList catalogTitles() {
        QStringList titles;
        const auto& apps = catalogScreen()->catalog()->apps;
        for (const int index : catalogScreen()->shownApps()) {
            titles << QString::fromStdString(apps[static_cast<size_t>(index)].name);
        }
        return titles;
    }

    QStringList homeTitles() {
        QStringList titles;
        for (HomeAppCard* card : home()->cards()) titles << card->content().title;
        return titles;
    }
};

// Typing filters at once, without case or accents; Escape and "Clear search" bring all back.
TEST_F(LibraryTest, CatalogSearchFiltersAsYouTypeAndSaysWhenNothingMatches) {
    catalog.publish("eclair", "Éclair Notes", "1.0");
    catalog.publish("strasse", "Straße Maps", "1.0");
    catalog.publish("zoe", "Zoë Player", "1.0");
    catalog.publish("primer", "Пример", "1.0");
    openCatalog();
    LibraryToolbar* toolbar = catalogScreen()->toolbar();
    QLineEdit* search = toolbar->searchField();
    EXPECT_EQ(catalogTitles(),
              QStringList({"Éclair Notes", "Straße Maps", "Zoë Player", "Пример"}));

    // Ctrl+F reaches the field from anywhere on the screen.
    catalogScreen()->refreshButton()->setFocus();
    // Sent to the window and not to the field, with the focus on another widget, so the shortcut
    // itself has to move the focus.
    QTest::keyClick(shell.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());

    QTest::keyClicks(search, QStringLiteral("ECL"));
    EXPECT_EQ(catalogTitles(), QStringList({"Éclair Notes"}));
    EXPECT_TRUE(catalogScreen()->list()->isVisible());
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(catalogTitles().size(), 4);

    // setText() produces no key events, so this passes only if the filter follows the text and not
    // the keyboard.
    search->setText(QStringLiteral("при"));  // typed through an input method
    EXPECT_EQ(catalogTitles(), QStringList({"Пример"}));
    search->clear();
    QTest::keyClicks(search, QStringLiteral("xyz"));
    EXPECT_TRUE(catalogTitles().isEmpty());
    LibraryNoMatch* noMatch = catalogScreen()->noMatch();
    ASSERT_TRUE(noMatch->isVisible());
    EXPECT_EQ(noMatch->label()->text(), "No apps match “xyz”");
    EXPECT_EQ(noMatch->showAllButton()->text(), "Clear search");
    noMatch->showAllButton()->click();
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(catalogTitles().size(), 4);
    EXPECT_FALSE(noMatch->isVisible());
}

TEST_F(LibraryTest, CatalogFiltersAndSortsByInstalledState) {
    // Bravo is installed at 1.0 and then published at 2.0, Charlie is never installed, and Alpha
    // is installed at its current version. Bravo thus belongs under both "Installed" and "Updates
    // available".
    install(catalog.publish("b-old", "Bravo", "1.0"));
    catalog.publish("b-old", "Bravo", "2.0");
    catalog.publish("c-new", "Charlie", "1.0");
    install(catalog.publish("a-cur", "Alpha", "1.0"));
    openCatalog();
    LibraryToolbar* toolbar = catalogScreen()->toolbar();
    // The catalog's own order first.
    EXPECT_EQ(catalogTitles(), QStringList({"Bravo", "Charlie", "Alpha"}));
    const struct {
        const char* filter;
        QStringList titles;
    } cases[] = {{"Installed", {"Bravo", "Alpha"}},
                 {"Updates available", {"Bravo"}},
                 {"Not installed", {"Charlie"}},
                 {"All apps", {"Bravo", "Charlie", "Alpha"}}};
    // Entries are looked up by their text, so the cases do not depend on the order of the box.
    // "All apps" comes last and leaves the filter open for the sorting below.
    for (const auto& c : cases) {
        toolbar->filterBox()->setCurrentIndex(toolbar->filterBox()->findText(c.filter));
        EXPECT_EQ(catalogTitles(), c.titles) << c.filter;
    }
    toolbar->sortBox()->setCurrentIndex(toolbar->sortBox()->findText("Sort by name"));
    EXPECT_EQ(catalogTitles(), QStringList({"Alpha", "Bravo", "Charlie"}));
    // Installed last comes first; never installed last.
    toolbar->sortBox()->setCurrentIndex(toolbar->sortBox()->findText("Recently installed"));
    EXPECT_EQ(catalogTitles(), QStringList({"Alpha", "Bravo", "Charlie"}));

    // A filter that hides everything says so and offers all again.
    toolbar->filterBox()->setCurrentIndex(toolbar->filterBox()->findText("Not installed"));
    // Search and filter apply together: Alpha matches the text but is installed, and Charlie is
    // not installed but does not match, so nothing is left. Clearing the text brings Charlie back,
    // as the filter is still set.
    QTest::keyClicks(toolbar->searchField(), QStringLiteral("alpha"));
    ASSERT_TRUE(catalogScreen()->noMatch()->isVisible());
    EXPECT_EQ(catalogScreen()->noMatch()->label()->text(), "No apps match “alpha”");
    toolbar->searchField()->clear();
    EXPECT_TRUE(catalogTitles().isEmpty() == false);
}

TEST_F(LibraryTest, HomeSearchesSortsAndFiltersTheInstalledApps) {
    // The sizes differ clearly, with Zeta Zone the largest and Middle second, so the order by size
    // differs from both the order of installation and the order by name.
    install(catalog.publish("zeta", "Zeta Zone", "1.0", {}, 300'000));
    install(catalog.publish("alpha", "Alpha Äpps", "1.0"));
    install(catalog.publish("mid", "Middle", "1.0", {}, 100'000));
    catalog.publish("mid", "Middle", "1.1");
    open(LauncherShell::kHome);
    // The filter for updates needs versions from the catalog, so a fetch has to finish before it
    // is tried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home()->finishedCatalogFetches() >= 1; }, kWait));
    LibraryToolbar* toolbar = home()->toolbar();
    EXPECT_EQ(homeTitles(), QStringList({"Zeta Zone", "Alpha Äpps", "Middle"}));
    QTest::keyClicks(toolbar->searchField(), QStringLiteral("apps"));
    EXPECT_EQ(homeTitles(), QStringList({"Alpha Äpps"}));
    toolbar->searchField()->clear();
    toolbar->filterBox()->setCurrentIndex(toolbar->filterBox()->findText("Updates available"));
    EXPECT_EQ(homeTitles(), QStringList({"Middle"}));
    toolbar->filterBox()->setCurrentIndex(0);
    toolbar->sortBox()->setCurrentIndex(toolbar->sortBox()->findText("Sort by name"));
    EXPECT_EQ(homeTitles(), QStringList({"Alpha Äpps", "Middle", "Zeta Zone"}));
    // Sizes are measured in the background; the list follows them, the largest first.
    toolbar->sortBox()->setCurrentIndex(toolbar->sortBox()->findText("Size on disk"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return homeTitles() == QStringList({"Zeta Zone", "Middle", "Alpha Äpps"});
        },
        kWait))
        << homeTitles().join(QLatin1Char(',')).toStdString();
}

// "Update all" updates every app with an update; one failing stops none of the others.
TEST_F(LibraryTest, UpdateAllGoesOnPastAFailureAndSumsUp) {
    for (const char* id : {"one", "two", "three", "four"}) {
        install(catalog.publish(id, id, "1.0"));
    }
    for (const char* id : {"one", "two", "three"}) catalog.publish(id, id, "2.0");
    // The catalog still offers 2.0 of "two", but its download answers 404. The update is therefore
    // counted and started, and fails on the way.
    catalog.shapeDownload(
        "two", [](TestResponse& response) { response = TestResponse::text(404, "gone"); });
    open(LauncherShell::kHome);
    QPushButton* updateAll = home()->updateAllButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateAll->isVisible(); }, kWait));
    // "four" has no newer version, so three of the four installed apps count.
    EXPECT_EQ(updateAll->text(), "Update all (3)");
    updateAll->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText() == "Updated 2 apps, 1 failed"; }, kWait))
        << noticeText().toStdString();
    const AppState state = states.load();
    EXPECT_EQ(state.installedApps.find("one")->version, "2.0");
    EXPECT_EQ(state.installedApps.find("two")->version, "1.0");
    EXPECT_EQ(state.installedApps.find("three")->version, "2.0");
    EXPECT_EQ(state.installedApps.find("four")->version, "1.0");
    // Only the failed app still has an update, so the count falls from 3 to 1 and the button stays
    // available for another try.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateAll->text() == "Update all (1)"; }, kWait));
}

// The background check finds a version published while the launcher runs: the Home tab's badge
// counts it, Home offers it, and the badge goes once it is installed.
TEST_F(LibraryTest, TheHomeTabCountsUpdatesFoundInTheBackground) {
    install(catalog.publish("alpha", "Alpha", "1.0"));
    const CatalogApp next = catalog.publish("beta", "Beta", "1.0");
    install(next);
    open(LauncherShell::kCatalog);
    UpdateChecker* checker = shell->updateChecker();
    // The first check has to end before 1.1 is published, or it might find that version itself and
    // the badge would not be the work of checkNow().
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->finishedChecks() >= 1; }, kWait));
    LauncherTabButton* homeTab = shell->tabButton(LauncherShell::kHome);
    // A tab may have no badge yet or a hidden one; both mean that there is nothing to count.
    EXPECT_TRUE(!homeTab->badge() || homeTab->badge()->isHidden());

    catalog.publish("beta", "Beta", "1.1");
    checker->checkNow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return homeTab->badge() && homeTab->badge()->isVisible(); }, kWait));
    EXPECT_EQ(homeTab->badge()->text(), "1");
    EXPECT_EQ(homeTab->badge()->accessibleName(), "1 update available");
    EXPECT_EQ(homeTab->accessibleDescription(), "1 update available");
    // The tab keeps its name; once the bar has made room, the disc does not cover it.
    EXPECT_EQ(homeTab->text(), "Home");
    QFont tabFont = homeTab->font();
    tabFont.setWeight(QFont::DemiBold);
    // Right edge of the centred label: half the tab plus half the text. A tab 100 wide with text
    // 40 wide ends at 50 + 20 = 70, and the badge must start there or further right. The width is
    // taken at DemiBold.
    const int textEnd = homeTab->width() / 2 + QFontMetrics(tabFont).horizontalAdvance("Home") / 2;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return homeTab->badge()->geometry().left() >= textEnd; }, kWait))
        << homeTab->badge()->geometry().left() << " " << textEnd;

    homeTab->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home()->updateAllButton()->isVisible(); }, kWait));
    home()->updateAllButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return homeTab->badge()->isHidden(); }, kWait));
    EXPECT_EQ(states.load().installedApps.find("beta")->version, "1.1");
}

// With the background checks off, what Home fetched still counts: the badge and the cards agree.
TEST_F(LibraryTest, TheBadgeFollowsTheCatalogHomeFetchedWhenChecksAreOff) {
    // Zero hours turns the checks off. It is saved before the window opens, so the checker starts
    // with it.
    SettingsService().update([](LauncherSettings settings) {
        settings.checkIntervalHours = 0;
        return settings;
    });
    install(catalog.publish("alpha", "Alpha", "1.0"));
    catalog.publish("alpha", "Alpha", "2.0");
    open(LauncherShell::kHome);
    LauncherTabButton* homeTab = shell->tabButton(LauncherShell::kHome);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return homeTab->badge() && homeTab->badge()->isVisible(); }, kWait));
    EXPECT_EQ(homeTab->badge()->text(), "1");
    // No check has finished, so the count on the badge can come only from the catalog that Home
    // fetched.
    EXPECT_EQ(shell->updateChecker()->finishedChecks(), 0);
}

TEST_F(LibraryTest, TheCheckSettingsAreSavedAndFollowedAtOnce) {
    open(LauncherShell::kSettings);
    auto* settingsScreen = static_cast<SettingsScreen*>(shell->screen(LauncherShell::kSettings));
    AppUpdateSettings* updates = settingsScreen->appUpdates();
    // The controls are disabled at first; their values are read once they become enabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates->isEnabled(); }, kWait));
    EXPECT_EQ(updates->intervalBox()->currentText(), "Every 6 hours");
    EXPECT_FALSE(updates->automaticBox()->isChecked());
    EXPECT_EQ(shell->updateChecker()->interval(), std::chrono::hours(6));
    EXPECT_EQ(updates->intervalBox()->accessibleName(), "Check for updates");

    updates->intervalBox()->setCurrentIndex(updates->intervalBox()->findText("Every 24 hours"));
    // QComboBox emits activated() for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it to stand in for that choice.
    emit updates->intervalBox()->activated(updates->intervalBox()->currentIndex());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shell->updateChecker()->interval() == std::chrono::hours(24); }, kWait));
    updates->automaticBox()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SettingsService().load().installUpdatesAutomatically; }, kWait));
    updates->intervalBox()->setCurrentIndex(updates->intervalBox()->findText("Never"));
    emit updates->intervalBox()->activated(updates->intervalBox()->currentIndex());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shell->updateChecker()->interval() == std::chrono::hours(0); }, kWait));
    // Both values are read again at the end: saving the interval last must not have undone the
    // automatic setting saved before it.
    const LauncherSettings saved = SettingsService().load();
    EXPECT_EQ(saved.checkIntervalHours, 0);
    EXPECT_TRUE(saved.installUpdatesAutomatically);
}

}  // namespace
