/*
 * Drives the Home page against a local catalog server and a temporary data folder, and checks its
 * cards, notices, focus and menus together with the saved state and the files on disk. The fixture
 * stores the server's address, and a test then publishes apps and installs them or writes bare
 * entries. makePage() shows the page and settle() waits for the catalog's answer, which must come
 * before the cards are judged. Updates and uninstalls run in the background through the shared
 * `flows`, so results are polled for, mostly by the text of the notice. TearDown() stops what
 * still runs before the server and the folders go away.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <QAccessible>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"
#include "screens/home/home_card_list.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "services/install_service.h"
#include "services/previous_version.h"
#include "services/shortcut_service.h"
#include "services/state_service.h"
#include "support/path_text.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"
#include "widgets/launcher_dialog.h"

namespace {

using namespace std::chrono_literals;

// The limit in milliseconds for polling. A condition that comes true ends its wait at once, so a
// generous limit costs time only in a failing test.
constexpr int kWait = 10000;

// Gives an empty string when no notice is up, which lets tests compare with "" to say that nothing
// was shown.
QString noticeText() {
    auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
    return notice ? notice->text() : QString();
}

// Reads the colour from a property of the notice instead of from its pixels. Without a notice the
// colour is invalid and equals none of the theme's colours.
QColor noticeBackground() {
    QWidget* notice = currentLauncherNotice();
    return notice ? notice->property("noticeBackground").value<QColor>() : QColor();
}

// A file that cannot be opened reads as an empty string. Binary mode keeps the line ends as they
// were written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Receives the URLs that QDesktopServices would hand to the system.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    // QDesktopServices calls its handler by name through the meta-object system, so the method
    // must be invokable and the class needs Q_OBJECT, which is why this source includes its own
    // moc output at the end.
    Q_INVOKABLE void open(const QUrl& url) { urls.push_back(url); }
};

// Base of the tests here. A test works on its own data folder and server, and passes the same
// `flows` to the page that it uses itself, so both see the same running installs.
class HomePageTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    // Built from `server` and `files`, so it must stay declared below them.
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    // Declared after the server, the folders and the state service, so it is destroyed before
    // them.
    RunningFlows flows;
    // How often the page called the reload callback that makePage() gives it. Tests expect 1 after
    // a change that went through and 0 after a failed one.
    int reloads = 0;

    void SetUp() override {
        // With the usual duration a notice could vanish between two polls. A minute keeps it up
        // until the test has read it, and TearDown() sets the short duration again, since the
        // setting outlives the fixture.
        setLauncherNoticeDuration(60s);
        AppState state = states.load();
        state = state.copyWith(state.settings.copyWith(server.baseUrl()));
        states.save(state);
    }

    void TearDown() override {
        // Canceling comes first, so that the wait after it does not sit through a slow download.
        // The pool is emptied last, for work that is not a flow.
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
        setLauncherNoticeDuration(3500ms);
    }

    // A page as the shell makes it, on the Home tab, with a reload callback that counts.
    std::unique_ptr<HomePage> makePage() {
        auto page = std::make_unique<HomePage>(&flows);
        // The first argument is the selected tab, 0 for Home. The callback holds `this`, so a page
        // must not outlive the fixture; the tests keep it in a local variable.
        page->setInputs(0, [this] {
            ++reloads;
            return QtFuture::makeReadyFuture();
        });
        page->resize(900, 600);
        // isVisible() is false for children of a hidden window, so the visibility checks need the
        // page to be shown.
        page->show();
        return page;
    }

    // Waits for the load that is running to reach the catalog's answer.
    static void settle(HomePage& page, int fetches = 1) {
        // The count runs on over the life of the page, so a test that waits for a second load
        // passes 2. A refused catalog counts as well. A failed ASSERT here leaves only this
        // function, and the test goes on.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return page.finishedCatalogFetches() >= fetches; }, kWait));
    }

    // Installs straight through the service and returns when it is done, so that a test starts
    // with real files without going through the page.
    void install(const CatalogApp& app) { InstallService(states, std::nullopt).installApp(app); }

    // Writes exactly the given entries: the list starts empty, so apps saved before are dropped
    // unless they are passed again. The settings and the sign-in are passed as nullopt to leave
    // them as they are.
    void saveEntries(const std::vector<std::pair<std::string, InstalledAppEntry>>& entries) {
        AppState state = states.load();
        InstalledApps apps;
        for (const auto& [id, entry] : entries) apps = apps.with(id, entry);
        states.save(state.copyWith(std::nullopt, std::nullopt, apps));
    }

    // Makes just the record of an app. No folder or program is created, so a test that needs files
    // on disk must write them itself.
    static InstalledAppEntry entry(const std::string& version, const std::string& installDir,
                                   bool installed = true) {
        InstalledAppEntry entry;
        entry.installed = installed;
        entry.version = version;
        entry.installDir = installDir;
        entry.launch.entry = "bin/app.sh";
        return entry;
    }

    std::string installedVersion(const std::string& id) {
        // The entry points into the state, which must outlive it.
        const AppState state = states.load();
        const InstalledAppEntry* found = state.installedApps.find(id);
        // A text that is no version, so that a missing entry fails a comparison with a readable
        // message instead of a null access.
        return found ? found->version : "(none)";
    }

    // The titles from top to bottom. cards() covers the rows in view, so for a long list this is
    // not the whole list.
    static QStringList titles(const HomePage& page) {
        QStringList shown;
        for (HomeAppCard* card : page.cards()) shown << card->titleLabel()->text();
        return shown;
    }
};

// --- what the list shows -------------------------------------------------------------------

TEST_F(HomePageTest, NoEntriesOrOnlyUninstalledOnesShowTheEmptyText) {
    // The first pass has no entry. The second has one with `installed` false, which stays in the
    // state but must not get a card.
    for (const bool withUninstalled : {false, true}) {
        if (withUninstalled) saveEntries({{"gone", entry("1.0", files.file("gone"), false)}});
        auto page = makePage();
        EXPECT_TRUE(page->emptyLabel()->isVisible());  // before the first load too
        settle(*page);
        EXPECT_EQ(page->emptyLabel()->text(), "No installed applications.");
        EXPECT_TRUE(page->emptyLabel()->isVisible()) << withUninstalled;
        EXPECT_TRUE(page->cards().isEmpty());
    }
}

class HomeCatalogDownTest : public HomePageTest, public ::testing::WithParamInterface<int> {};

// The catalog only names apps and offers updates: without it the list stands on the state, and
// a refused token is left where it is (dropping it is the Catalog screen's work).
TEST_P(HomeCatalogDownTest, CardsShowIdsAndOfferNoUpdate) {
    catalog.publish("alpha", "Alpha", "2.0");
    catalog.refuseCatalog(GetParam());
    saveEntries(
        {{"alpha", entry("1.0", files.file("alpha"))}, {"beta", entry("3.1", files.file("beta"))}});
    StateAuth auth;
    auth.jwt = "stored-token";
    auth.role = "Developer";
    states.save(states.load().copyWith(std::nullopt, auth));
    // Taken as raw text before the page exists, so that the comparison at the end also notices a
    // rewrite that changes something other than the token.
    const std::string stateBefore = readFile(appData.stateFile());

    auto page = makePage();
    settle(*page);
    EXPECT_FALSE(page->catalog().has_value());
    // With no catalog there are no names, so the cards fall back to the ids although "alpha" was
    // published as "Alpha".
    EXPECT_EQ(titles(*page), (QStringList{"alpha", "beta"}));
    for (HomeAppCard* card : page->cards()) {
        EXPECT_FALSE(card->updateButton()->isVisible());
        EXPECT_TRUE(card->launchButton()->isVisible());
        EXPECT_TRUE(card->uninstallButton()->isVisible());
    }
    EXPECT_EQ(page->cards()[1]->versionLabel()->text(), "3.1");
    EXPECT_EQ(noticeText(), "");  // nothing said about the catalog
    EXPECT_EQ(readFile(appData.stateFile()), stateBefore);
    EXPECT_EQ(states.load().auth.jwt, std::optional<std::string>("stored-token"));
    ASSERT_FALSE(server.requests().empty());
    // Shows that the stored token was really sent. Without this the 401 case could pass with a
    // request that carried no token.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer stored-token");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HomeCatalogDownTest, ::testing::Values(503, 401),
                         [](const auto& info) {
                             return info.param == 401 ? std::string("TokenRefused")
                                                      : std::string("Unavailable");
                         });

// An installed and a published version, and whether the card must offer the update.
struct VersionCase {
    const char* name;
    const char* installed;
    const char* latest;
    bool offered;
};

// GoogleTest finds this overload by its argument and prints the name of the case in place of the
// struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class HomeVersionTest : public HomePageTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(HomeVersionTest, AnyDifferenceOfTheVersionTextsOffersAnUpdate) {
    const VersionCase& c = GetParam();
    // "app" is in the catalog and "unlisted" is not, so one load covers both the named card and
    // the one that falls back to its id.
    catalog.publish("app", "The App", c.latest);
    saveEntries({{"app", entry(c.installed, files.file("app"))},
                 {"unlisted", entry(c.installed, files.file("unlisted"))}});
    auto page = makePage();
    settle(*page);
    ASSERT_EQ(titles(*page), (QStringList{"The App", "unlisted"}));
    EXPECT_EQ(page->cards()[0]->versionLabel()->text(), QString::fromUtf8(c.installed));
    EXPECT_EQ(page->cards()[0]->updateButton()->isVisible(), c.offered);
    // An app the catalog does not list offers no update.
    EXPECT_FALSE(page->cards()[1]->updateButton()->isVisible());
}

// The versions are compared as texts, not as numbers: "1.0" and "1.0.0" differ, a trailing blank
// counts, and an installed 2.0 is offered the catalog's 1.0.
INSTANTIATE_TEST_SUITE_P(Versions, HomeVersionTest,
                         ::testing::Values(VersionCase{"ShorterText", "1.0", "1.0.0", true},
                                           VersionCase{"SameText", "1.0.0", "1.0.0", false},
                                           VersionCase{"LowerInCatalog", "2.0", "1.0", true},
                                           VersionCase{"TrailingBlank", "1.0", "1.0 ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomePageTest, ComingBackToTheTabReloadsButPressingItWhileShownDoesNot) {
    catalog.publish("alpha", "Alpha", "1.0");
    saveEntries({{"alpha", entry("1.0", files.file("alpha"))}});
    auto page = makePage();
    settle(*page);
    ASSERT_EQ(titles(*page), QStringList{"Alpha"});
    // Unlike the callback from makePage() this one does not count, because the test counts catalog
    // fetches instead.
    const ReloadCallback reload = [] { return QtFuture::makeReadyFuture(); };

    // Changes the state behind the page's back. "beta" then appears only if the page really loads
    // again, which makes a reload visible in the titles.
    saveEntries(
        {{"alpha", entry("1.0", files.file("alpha"))}, {"beta", entry("1.0", files.file("beta"))}});
    page->setInputs(0, reload);  // the Home tab pressed while shown
    // That nothing happens cannot be polled for, so the test gives an unwanted reload 300 ms to
    // show itself before it looks at the count.
    QTest::qWait(300);
    EXPECT_EQ(page->finishedCatalogFetches(), 1);
    EXPECT_EQ(titles(*page), QStringList{"Alpha"});

    page->setInputs(1, reload);  // away to the Catalog tab: nothing here
    QTest::qWait(100);
    EXPECT_EQ(page->finishedCatalogFetches(), 1);
    page->setInputs(0, reload);  // and back
    // The first fetch is already counted, so the wait asks for the second one. With the default of
    // 1 it would return at once and the titles could still be old.
    settle(*page, 2);
    EXPECT_EQ(titles(*page), (QStringList{"Alpha", "beta"}));
}

TEST_F(HomePageTest, ALongListMakesCardsOnlyForTheRowsInViewAndTabScrollsOn) {
    // Without a catalog the titles are the ids, so the rows can be named by their number.
    catalog.refuseCatalog(503);
    std::vector<std::pair<std::string, InstalledAppEntry>> entries;
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 gives every id four digits, so sorting by text and by number agree:
        // the first is app-1000 and the last app-1299.
        const std::string id = "app-" + std::to_string(1000 + i);
        entries.push_back({id, entry("1.0", files.file(id))});
    }
    saveEntries(entries);
    auto page = makePage();
    settle(*page);
    ASSERT_EQ(page->rowCount(), 300);
    const qsizetype screenful = page->cards().size();
    EXPECT_GT(screenful, 3);
    // Counts the card widgets that exist, not just those in view. Two spare ones are allowed, far
    // from one for each of the 300 rows.
    EXPECT_LE(page->findChildren<HomeAppCard*>().size(), screenful + 2);
    EXPECT_EQ(page->cards().front()->titleLabel()->text(), "app-1000");

    // Tab from the last control of the last card in view goes on to the next row's Launch,
    // scrolled into view.
    page->activateWindow();
    // Keyboard focus needs an active window: QApplication::focusWidget() is null while no window
    // of the application has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    HomeAppCard* lastInView = page->cards().back();
    // With seven cards in view, app-1000 to app-1006, the next row would be 1000 + 7, app-1007.
    const QString nextId = QStringLiteral("app-%1").arg(1000 + page->cards().size());
    lastInView->moreButton()->setFocus();
    QTest::keyClick(lastInView->moreButton(), Qt::Key_Tab);
    // Looked up after the key press, because the row has no card of its own until the list scrolls
    // to it.
    HomeAppCard* next = page->card(nextId);
    ASSERT_TRUE(next);
    EXPECT_EQ(QApplication::focusWidget(), next->launchButton());
    EXPECT_TRUE(page->cards().contains(next));
    QTest::keyClick(next->launchButton(), Qt::Key_Backtab);
    // Cards are reused for other rows while scrolling, so the earlier card is found again by its
    // app id and not by the old pointer.
    EXPECT_EQ(QApplication::focusWidget(), page->card(lastInView->content().appId)->moreButton());

    // At the end of the list: the last rows, on recycled cards.
    page->cardList()->verticalScrollBar()->setValue(
        page->cardList()->verticalScrollBar()->maximum());
    EXPECT_EQ(page->cards().back()->titleLabel()->text(), "app-1299");
    EXPECT_LE(page->findChildren<HomeAppCard*>().size(), screenful + 3);
}

// The same through the shell's tab buttons.
TEST_F(HomePageTest, TheShellsHomeTabReloadsTheListOnlyWhenComingBack) {
    catalog.publish("alpha", "Alpha", "1.0");
    saveEntries({{"alpha", entry("1.0", files.file("alpha"))}});
    LauncherShell shell(&flows);
    shell.resize(900, 700);
    shell.show();
    auto* page = qobject_cast<HomePage*>(shell.screen(LauncherShell::kHome));
    ASSERT_TRUE(page);
    settle(*page);
    ASSERT_EQ(titles(*page), QStringList{"Alpha"});

    saveEntries(
        {{"alpha", entry("1.0", files.file("alpha"))}, {"beta", entry("1.0", files.file("beta"))}});
    shell.tabButton(LauncherShell::kHome)->click();
    // The shell also loads the state for itself. Waiting for that first keeps the quiet time below
    // from ending before the click has had its effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.loadedState().has_value(); }, kWait));
    QTest::qWait(300);
    EXPECT_EQ(page->finishedCatalogFetches(), 1);
    EXPECT_EQ(titles(*page), QStringList{"Alpha"});

    shell.tabButton(LauncherShell::kCatalog)->click();
    // The change of tab is waited for, otherwise the click on Home could come while Home still
    // counts as the shown tab, and no reload would follow.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.selectedIndex() == LauncherShell::kCatalog; }, kWait));
    shell.tabButton(LauncherShell::kHome)->click();
    settle(*page, 2);
    EXPECT_EQ(titles(*page), (QStringList{"Alpha", "beta"}));
}

// --- launch --------------------------------------------------------------------------------

TEST_F(HomePageTest, LaunchStartsTheInstalledProgram) {
    const std::string out = files.file("launched.txt");
    // The program gets the path of a file to report into and one argument with a blank in it,
    // which shows whether arguments reach it unsplit.
    install(catalog.publish("tool", "Tool", "1.0.0", {out, "two words"}));
    auto page = makePage();
    settle(*page);
    ASSERT_EQ(page->cards().size(), 1);
    page->cards()[0]->launchButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Launched: tool"; }, kWait));
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);
    // The notice says that the program was started, not that it has run, so its file is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, kWait));
    const std::string dir = appData.baseDir() + "/apps/tool";
    // The report holds the version, the working folder or install folder as the program saw it,
    // and the remaining argument, one to a line. Slashes are made equal first, so that the same
    // text fits on Windows.
    EXPECT_EQ(withForwardSlashes(readFile(out)), "1.0.0\n" + dir + "\ntwo words\n");
}

TEST_F(HomePageTest, AFailedLaunchShowsTheErrorTextOnRed) {
    std::filesystem::create_directories(files.file("broken"));
    InstalledAppEntry broken = entry("1.0", files.file("broken"));
    // The folder exists but the program in it does not, so it is the start itself that fails.
    broken.launch.entry = "bin/missing";
    saveEntries({{"broken", broken}});
    auto page = makePage();
    settle(*page);
    ASSERT_EQ(page->cards().size(), 1);
    page->cards()[0]->launchButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText().startsWith("Failed to start: "); }, kWait));
    EXPECT_EQ(noticeBackground(), launcher_theme::kRed);
}

// --- update --------------------------------------------------------------------------------

TEST_F(HomePageTest, AnUpdateShowsTheNewVersionTheNoticeAndTheNewSize) {
    install(catalog.publish("tool", "Tool", "1.0.0"));
    // Published after 1.0.0 was installed, and with 5000 bytes more, so that the size on the card
    // has to change with the update.
    catalog.publish("tool", "Tool", "2.0.0", {}, 5000);
    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card);
    // The size is measured in the background and may come after the catalog's answer. The old text
    // is needed for the comparison at the end.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return card->sizeLabel()->text().endsWith(" on disk"); }, kWait));
    const QString oldSize = card->sizeLabel()->text();
    ASSERT_TRUE(card->updateButton()->isVisible());

    card->updateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Updated: Tool to 2.0.0"; }, kWait));
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);
    // The page must tell its owner about the change once, through the callback from makePage().
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(installedVersion("tool"), "2.0.0");
    // The card is fetched again, since the list may have given the app another one while it
    // reloaded.
    card = page->card("tool");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->versionLabel()->text(), "2.0.0");
    EXPECT_FALSE(card->updateButton()->isVisible());
    EXPECT_TRUE(card->uninstallButton()->isVisible());
    // Measured again for the new version.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Both conditions are needed: the ending tells a finished measurement from a
            // placeholder, and the difference tells it from the size of 1.0.0.
            return card->sizeLabel()->text().endsWith(" on disk") &&
                   card->sizeLabel()->text() != oldSize;
        },
        kWait))
        << card->sizeLabel()->text().toStdString();
}

TEST_F(HomePageTest, ACanceledUpdateKeepsTheOldVersionLaunchable) {
    const std::string out = files.file("launched.txt");
    install(catalog.publish("tool", "Tool", "1.0.0", {out}));
    catalog.publish("tool", "Tool", "2.0.0", {out}, 4 * 1024 * 1024);
    catalog.shapeDownload("tool", [](TestResponse& response) {
        // 4 MiB in chunks of 16 KiB are 256 chunks, and at 20 ms for each that is about five
        // seconds, time enough to cancel in the middle.
        response.chunkSize = 16 * 1024;
        response.chunkDelay = 20ms;
    });
    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card && card->updateButton()->isVisible());

    // Pressed with the keyboard: the focus moves on to the Cancel that takes its place.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    card->updateButton()->setFocus();
    // The key goes to the button as a person would press it. click() would not show where the
    // focus goes when the button disappears.
    QTest::keyClick(card->updateButton(), Qt::Key_Space);
    // The card follows the flow: progress and cancel in place of Update and Uninstall.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The progress view may not exist until the flow starts, so it is tested for null
            // first. A value above 0 in the "Downloading" phase makes sure that the cancel hits a
            // running download.
            return card->progressView() && card->progressView()->bar()->value() > 0 &&
                   card->progressView()->phaseLabel()->text() == "Downloading";
        },
        kWait));
    EXPECT_FALSE(card->updateButton()->isVisible());
    EXPECT_FALSE(card->uninstallButton()->isVisible());
    EXPECT_TRUE(card->launchButton()->isVisible());
    EXPECT_TRUE(card->progressView()->figuresLabel()->text().contains(" of "));
    EXPECT_EQ(QApplication::focusWidget(), card->progressView()->cancelButton());

    QTest::keyClick(card->progressView()->cancelButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Update canceled: Tool"; }, kWait));
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);
    // The saved version, the card and, further down, the program's own report are checked
    // separately, because any of them could have moved on to 2.0.0 alone.
    EXPECT_EQ(installedVersion("tool"), "1.0.0");
    EXPECT_EQ(card->versionLabel()->text(), "1.0.0");
    EXPECT_TRUE(card->updateButton()->isVisible());
    EXPECT_FALSE(card->progressView()->isVisible());
    // The Cancel button that had the focus is gone, so the focus must land on another button of
    // the same card.
    EXPECT_EQ(QApplication::focusWidget(), card->launchButton());
    // A cancel is the person's choice and must not be listed among the failures.
    EXPECT_TRUE(flows.failures().isEmpty());

    card->launchButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, kWait));
    // The first line of the report is the version that really ran, so the old program was still
    // whole after the cancel.
    EXPECT_TRUE(readFile(out).starts_with("1.0.0\n"));
}

// After Update or Uninstall pressed with the keyboard the focus stays with that app: on its
// card while the flow runs and ends, and on the list once the app has left it, never on
// another app's button.
TEST_F(HomePageTest, UpdateAndUninstallKeepTheFocusWithTheirApp) {
    install(catalog.publish("tool", "Tool", "1.0.0"));
    // The second app is there so that the focus has a wrong place to go to when "tool" changes or
    // leaves the list.
    install(catalog.publish("zed", "Zed", "1.0.0"));
    catalog.publish("tool", "Tool", "2.0.0", {}, 2 * 1024 * 1024);
    catalog.shapeDownload("tool", [](TestResponse& response) {
        response.chunkSize = 64 * 1024;
        response.chunkDelay = 10ms;
    });
    auto page = makePage();
    settle(*page);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card && card->updateButton()->isVisible());
    // The window's focus: the confirmation dialog may still be the active window.
    const auto focusOnCard = [&](HomeAppCard* shown) {
        QWidget* focused = page->focusWidget();
        return shown && focused && (focused == shown || shown->isAncestorOf(focused));
    };

    card->updateButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card->updateButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Updated: Tool to 2.0.0"; }, kWait));
    card = page->card("tool");
    EXPECT_TRUE(focusOnCard(card))
        << (page->focusWidget() ? page->focusWidget()->objectName().toStdString() : "none");

    card->uninstallButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card->uninstallButton(), Qt::Key_Space);
    // Fetched right after the key press, which works because the dialog opens without blocking the
    // test.
    QDialog* dialog = page->uninstallDialog();
    ASSERT_TRUE(dialog);
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Uninstalled: tool"; }, kWait));
    // The notice and the removal of the card are separate events, so the test waits for both
    // before it asks where the focus is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->card("tool"); }, kWait));
    EXPECT_FALSE(focusOnCard(page->card("zed")));
    EXPECT_EQ(page->focusWidget(), page->cardList());
}

TEST_F(HomePageTest, AFailedUpdateSaysWhyOnRed) {
    install(catalog.publish("tool", "Tool", "1.0.0"));
    catalog.publish("tool", "Tool", "2.0.0");
    catalog.shapeDownload("tool", [](TestResponse& response) {
        response = TestResponse::text(500, "broken");
        // Tried again at once, so the last failure shows without the usual backoff.
        response.headers.emplace_back("Retry-After", "0");
    });
    auto page = makePage();
    settle(*page);
    page->card("tool")->updateButton()->click();
    // The text joins the page's own words with the server's status 500. It is compared whole, so
    // both parts are checked.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return noticeText() == "Update failed: Download failed: 500"; }, kWait));
    EXPECT_EQ(noticeBackground(), launcher_theme::kRed);
    // Nothing changed on disk or in the state, so the owner is not asked to reload.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(page->card("tool")->versionLabel()->text(), "1.0.0");
}

TEST_F(HomePageTest, AnUpdateStartedElsewhereShowsItsProgressOnTheCard) {
    install(catalog.publish("tool", "Tool", "1.0.0"));
    const CatalogApp next = catalog.publish("tool", "Tool", "2.0.0", {}, 2 * 1024 * 1024);
    catalog.shapeDownload("tool", [](TestResponse& response) {
        response.chunkSize = 16 * 1024;
        response.chunkDelay = 20ms;
    });
    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card);
    // Starts the flow on the object that the page also watches, so the card has to learn of it
    // from there and not from a button press.
    flows.update(next, std::nullopt);  // as the Catalog screen would
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card->progressView() && card->progressView()->isVisible(); }, kWait));
    EXPECT_FALSE(card->updateButton()->isVisible());
    flows.cancel("tool");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    // The view is still there after the cancel, just hidden, so the pointer can be used here
    // without a null check.
    EXPECT_FALSE(card->progressView()->isVisible());
    EXPECT_TRUE(card->updateButton()->isVisible());
}

// --- uninstall -----------------------------------------------------------------------------

enum class Answer { Uninstall, Cancel, Dismiss, Enter };

// One way to answer the question; `name` is used in the name of the test and in its output.
struct UninstallCase {
    const char* name;
    Answer answer;
};

// Prints the case by its name in failure messages, as for the version cases above.
void PrintTo(const UninstallCase& c, std::ostream* out) { *out << c.name; }

class HomeUninstallTest : public HomePageTest,
                          public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(HomeUninstallTest, OnlyTheUninstallAnswerRemovesTheApp) {
    // A real install, since the test must see its folder disappear or stay.
    install(catalog.publish("tool", "Tool", "1.0.0"));
    const std::string dir = appData.baseDir() + "/apps/tool";
    auto page = makePage();
    settle(*page);
    page->card("tool")->uninstallButton()->click();
    QDialog* dialog = page->uninstallDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), "Uninstall");
    // The theme's one dialog look, as the login and update dialogs.
    EXPECT_TRUE(qobject_cast<LauncherDialog*>(dialog));
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    // Compared as a whole text, so the name from the catalog and not the id must stand in the
    // question.
    EXPECT_TRUE(texts.contains("Remove \"Tool\" from this device?"))
        << texts.join("|").toStdString();
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    // The buttons are found in the order they were created, Cancel first, and the clicks below
    // rely on that. The comparison of x() checks separately that they stand in this order on the
    // screen.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Cancel");
    EXPECT_EQ(buttons[1]->text(), "Uninstall");
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());

    switch (GetParam().answer) {
        case Answer::Uninstall:
            buttons[1]->click();
            break;
        case Answer::Cancel:
            buttons[0]->click();
            break;
        case Answer::Dismiss:
            // Escape closes the dialog without a button, which must count as a no.
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Answer::Enter:  // the default answer keeps the app
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
    }
    // uninstallDialog() gives null once the question is closed, and the outcome is looked at only
    // after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->uninstallDialog(); }, kWait));

    if (GetParam().answer == Answer::Uninstall) {
        ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Uninstalled: tool"; }, kWait));
        EXPECT_EQ(reloads, 1);
        EXPECT_TRUE(page->cards().isEmpty());
        EXPECT_TRUE(page->emptyLabel()->isVisible());
        EXPECT_FALSE(std::filesystem::exists(dir));
        // An uninstalled app keeps its entry with `installed` set to false. The pointer from
        // find() leads into the temporary state, so it must be used within this one expression.
        EXPECT_FALSE(states.load().installedApps.find("tool")->installed);
    } else {
        // Gives an uninstall that should not happen 300 ms to start, since its absence cannot be
        // waited for.
        QTest::qWait(300);
        EXPECT_FALSE(flows.hasActive());
        EXPECT_EQ(noticeText(), "");
        EXPECT_EQ(titles(*page), QStringList{"Tool"});
        EXPECT_TRUE(std::filesystem::exists(dir));
        EXPECT_TRUE(states.load().installedApps.find("tool")->installed);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, HomeUninstallTest,
                         ::testing::Values(UninstallCase{"Uninstall", Answer::Uninstall},
                                           UninstallCase{"Cancel", Answer::Cancel},
                                           UninstallCase{"Dismiss", Answer::Dismiss},
                                           UninstallCase{"Enter", Answer::Enter}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
TEST_F(HomePageTest, AFailedUninstallSaysWhyOnRed) {
    // A folder that cannot be deleted: a mount point (as root), or one in a read-only folder.
    const std::string parent = files.file("locked");
    const std::string dir = parent + "/app";
    std::filesystem::create_directories(dir + "/bin");
    std::ofstream(dir + "/bin/app.sh") << "x";
    saveEntries({{"locked", entry("1.0", dir)}});
    // Root may write into a read-only folder, so permissions would not stop it. Binding the folder
    // onto itself makes it a mount point, which cannot be removed while it is mounted.
    const bool mounted =
        geteuid() == 0 && mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Also taken when the mount was tried and refused, for example in a container. Without the
    // write permission on the parent, the entry "app" cannot be removed from it.
    if (!mounted) {
        std::filesystem::permissions(
            parent, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    auto page = makePage();
    settle(*page);
    page->card("locked")->uninstallButton()->click();
    ASSERT_TRUE(page->uninstallDialog());
    page->uninstallDialog()->accept();
    // The result is kept in a variable and asserted after the cleanup. An ASSERT here would leave
    // the mount or the locked folder behind, and the temporary folder could not be deleted.
    const bool failed =
        QTest::qWaitFor([] { return noticeText().startsWith("Uninstall failed: "); }, kWait);
    // MNT_DETACH takes the mount out of the tree at once, even if something still has the folder
    // open.
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
    ASSERT_TRUE(failed) << noticeText().toStdString();
    EXPECT_EQ(noticeBackground(), launcher_theme::kRed);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(titles(*page), QStringList{"locked"});
}
#endif

// --- size, folder and keyboard -------------------------------------------------------------

TEST_F(HomePageTest, CardsShowTheSizeOnDiskAndOpenTheFolderFromTheirMenu) {
    const std::string dir = files.file("sized");
    std::filesystem::create_directories(dir + "/sub");
    // 1000 bytes here and 2345 in the subfolder make 3345, shown as 3.35 kB, so the measurement
    // must go into subfolders and use units of 1000.
    std::ofstream(dir + "/a.bin") << std::string(1000, 'a');
    std::ofstream(dir + "/sub/b.bin") << std::string(2345, 'b');
    // The folder of "nowhere" is not created, which is the case the card must report in place of a
    // size.
    saveEntries({{"sized", entry("1.0", dir)}, {"nowhere", entry("1.0", files.file("none"))}});
    UrlCatcher catcher;
    // Catches file URLs for the time of the test, so that no file manager opens on the machine
    // that runs it.
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("sized");
    ASSERT_TRUE(card);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return card->sizeLabel()->text() == "3.35 kB on disk"; }, kWait))
        << card->sizeLabel()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->card("nowhere")->sizeLabel()->text() == "Folder missing"; }, kWait));

    card->moreButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cardMenu()->isVisible(); }, kWait));
    const QList<QAction*> actions = page->cardMenu()->actions();
    // Five entries, because this app has no kept version; with one there are seven. The tests pick
    // the entries by these positions.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "Open folder");
    EXPECT_EQ(actions[1]->text(), "Move");
    EXPECT_EQ(actions[2]->text(), "Verify files");
    EXPECT_EQ(actions[3]->text(), "Create desktop shortcut");
    EXPECT_EQ(actions[4]->text(), "Add to Start menu");
    actions[0]->trigger();
    page->cardMenu()->hide();
    // Unset before the checks, because a failed ASSERT returns at once and would leave a handler
    // that points to the destroyed catcher.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString(dir)));
}

// The card's menu acts on the app's kept previous version and moves the app.
class HomeCardMenuTest : public HomePageTest {
protected:
    // Lies outside the install folder, apps in the data folder, so that Move has something to do.
    std::string dir() const { return files.file("tool"); }

    // "tool" 2.0 in a folder outside the install folder, with 1.5 kept beside it.
    void installWithPrevious() {
        std::filesystem::create_directories(dir());
        std::ofstream(dir() + "/v.txt") << "2.0";
        std::filesystem::create_directories(previous_version::folderOf(dir()));
        // 1500 bytes, so the menu must show the kept version as 1.50 kB. The content differs from
        // that of 2.0, which lets a test see which of the two is in place.
        std::ofstream(previous_version::folderOf(dir()) + "/v.txt") << std::string(1500, 'o');
        InstalledAppEntry older = entry("1.5", dir());
        // An argument that the current version does not have, so a roll back that restored just
        // the version number would be noticed.
        older.args = {"--old"};
        // The stream is a temporary that closes at the end of the statement, so the record is on
        // disk before a page reads it.
        std::ofstream(previous_version::recordOf(dir()))
            << Json{{"version", "1.5"}, {"entry", older.toJson()}}.dump();
        saveEntries({{"tool", entry("2.0", dir())}});
    }

    // Opens the menu anew and returns its entries. They depend on the state of the app, so the
    // tests call this again after a change instead of keeping the old list.
    QList<QAction*> openMenu(HomePage& page) {
        page.showCardMenu("tool");
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.cardMenu()->isVisible(); }, kWait));
        return page.cardMenu()->actions();
    }

    static QStringList texts(const QList<QAction*>& actions) {
        QStringList shown;
        for (QAction* action : actions) shown << action->text();
        return shown;
    }
};

TEST_F(HomeCardMenuTest, RollsBackToTheKeptVersionAndShowsItsSize) {
    installWithPrevious();
    auto page = makePage();
    settle(*page);
    QList<QAction*> actions = openMenu(*page);
    ASSERT_EQ(actions.size(), 7);
    // The size is filled in after the menu is open, so the last entry is waited for before the
    // whole list is compared.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return actions[6]->text() == "Remove previous version (1.50 kB)"; }, kWait))
        << actions[6]->text().toStdString();
    EXPECT_EQ(texts(actions),
              (QStringList{"Open folder", "Move", "Verify files", "Create desktop shortcut",
                           "Add to Start menu", "Roll back to 1.5",
                           "Remove previous version (1.50 kB)"}));
    actions[5]->trigger();
    page->cardMenu()->hide();

    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Rolled back: tool to 1.5"; }, kWait))
        << noticeText().toStdString();
    EXPECT_EQ(installedVersion("tool"), "1.5");
    // The arguments come from the older record, so the whole entry was put back and not just its
    // version.
    EXPECT_EQ(states.load().installedApps.find("tool")->args, std::vector<std::string>{"--old"});
    EXPECT_EQ(readFile(dir() + "/v.txt"), std::string(1500, 'o'));
    // Without the two last entries: a roll back uses up the kept version and does not keep 2.0 in
    // its place.
    EXPECT_EQ(texts(openMenu(*page)),
              (QStringList{"Open folder", "Move", "Verify files", "Create desktop shortcut",
                           "Add to Start menu"}));
    page->cardMenu()->hide();
}

TEST_F(HomeCardMenuTest, RemovesThePreviousVersionAndMovesTheAppToTheInstallFolder) {
    installWithPrevious();
    auto page = makePage();
    settle(*page);
    QList<QAction*> actions = openMenu(*page);
    ASSERT_EQ(actions.size(), 7);
    actions[6]->trigger();
    page->cardMenu()->hide();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return noticeText() == "Removed the previous version of tool"; }, kWait))
        << noticeText().toStdString();
    // The folder and the record must both go, as either of them left alone would describe half a
    // version.
    EXPECT_FALSE(std::filesystem::exists(previous_version::folderOf(dir())));
    EXPECT_FALSE(std::filesystem::exists(previous_version::recordOf(dir())));

    actions = openMenu(*page);
    ASSERT_EQ(texts(actions), (QStringList{"Open folder", "Move", "Verify files",
                                           "Create desktop shortcut", "Add to Start menu"}));
    ASSERT_TRUE(actions[1]->isEnabled());
    actions[1]->trigger();
    page->cardMenu()->hide();
    const std::string root = appData.baseDir() + "/apps";
    // The notice shows the path in the form of the platform, so the expected one goes through
    // nativePath() too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return noticeText().toStdString() == "Moved: tool to " + nativePath(root); }, kWait))
        << noticeText().toStdString();
    EXPECT_EQ(states.load().installedApps.find("tool")->installDir, nativePath(root + "/tool"));
    EXPECT_EQ(readFile(root + "/tool/v.txt"), "2.0");
    // The old folder must be gone, since a move that left it would be a copy.
    EXPECT_FALSE(std::filesystem::exists(dir()));
    // Now in the install folder: nothing to move.
    actions = openMenu(*page);
    // The entry keeps its place in the list and is merely disabled, so the positions of the others
    // do not shift.
    EXPECT_FALSE(actions[1]->isEnabled());
    page->cardMenu()->hide();
}

TEST_F(HomePageTest, EveryCardControlIsAFocusableButtonNamedByItsText) {
    // The catalog offers 2.0 over the installed 1.0, so that the Update button is visible and
    // takes part in the tab order.
    catalog.publish("tool", "Tool", "2.0");
    saveEntries({{"tool", entry("1.0", files.file("tool"))}});
    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card);
    const std::vector<std::pair<QPushButton*, QString>> expected = {
        {card->launchButton(), "Launch"},
        {card->updateButton(), "Update"},
        {card->uninstallButton(), "Uninstall"},
        {card->moreButton(), "More actions"}};
    for (const auto& [button, name] : expected) {
        // Asks the accessibility layer, as a screen reader would, rather than the button's text,
        // so a name that was set wrongly on top of the text would be found.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
        // The policy is a set of flags, and a button that also takes the focus by click passes, so
        // one bit is tested instead of equality.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << name.toStdString();
    }
    // Tab walks the card from Launch to its menu, and Space presses the focused button.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    card->launchButton()->setFocus();
    // The key goes to whatever has the focus at that moment, so a step that went astray shows in
    // the comparison that follows it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), card->updateButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), card->uninstallButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), card->moreButton());
    QTest::keyClick(card->moreButton(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->cardMenu()->isVisible(); }, kWait));
    page->cardMenu()->hide();
}

// The card's menu makes the app's shortcuts and takes them away again; the card lists them.
TEST_F(HomeCardMenuTest, MakesAndRemovesTheShortcutsAndTheCardListsThem) {
    TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The shortcuts are placed below the home and configuration folders, so both are pointed at a
    // temporary folder before the page is built. The user's own desktop is not touched.
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.file(".config")));
    installWithPrevious();
    auto page = makePage();
    settle(*page);
    HomeAppCard* card = page->card("tool");
    ASSERT_TRUE(card);
    // With no shortcut the label is hidden rather than shown empty.
    EXPECT_FALSE(card->shortcutsLabel()->isVisible());

    openMenu(*page)[3]->trigger();
    page->cardMenu()->hide();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Desktop shortcut created: tool"; }, kWait))
        << noticeText().toStdString();
    openMenu(*page)[4]->trigger();
    page->cardMenu()->hide();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Added to the Start menu: tool"; }, kWait));
    // Fetched again, because the card may have been replaced after the two changes.
    card = page->card("tool");
    ASSERT_TRUE(card);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return card->shortcutsLabel()->text() == "Shortcuts: Desktop, Start menu"; }, kWait))
        << card->shortcutsLabel()->text().toStdString();
    EXPECT_TRUE(card->shortcutsLabel()->isVisible());
    const ShortcutService shortcuts;
    // Asks the service for the path, so that the check for the file holds on Windows too, where
    // the exact name below is not compared.
    const std::string desktopFile = shortcuts.pathOf("tool", ShortcutPlace::Desktop);
#ifndef _WIN32
    EXPECT_EQ(desktopFile, home.file("Desktop/tovik-tool.desktop"));
    // The shortcut starts the program in the app's folder directly: the install folder and the
    // entry "bin/app.sh" joined.
    EXPECT_NE(readFile(desktopFile).find("Exec=" + dir() + "/bin/app.sh\n"), std::string::npos)
        << readFile(desktopFile);
#endif
    EXPECT_TRUE(std::filesystem::exists(desktopFile));

    QList<QAction*> actions = openMenu(*page);
    // The same two positions now offer the opposite action, so the menu must have looked at which
    // shortcuts exist.
    EXPECT_EQ(actions[3]->text(), "Remove desktop shortcut");
    EXPECT_EQ(actions[4]->text(), "Remove from Start menu");
    actions[3]->trigger();
    page->cardMenu()->hide();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Desktop shortcut removed: tool"; }, kWait));
    EXPECT_FALSE(std::filesystem::exists(desktopFile));
    card = page->card("tool");
    // Removing one shortcut must leave the other listed, so the label is built from the places
    // that remain.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return card->shortcutsLabel()->text() == "Shortcuts: Start menu"; }, kWait));
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace

#include "home_page_test.moc"
