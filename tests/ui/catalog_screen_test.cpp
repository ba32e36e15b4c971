/*
 * Drives the launcher's catalog screen through a real LauncherShell window against a loopback HTTP
 * server, and checks what the user sees together with what ends up in the saved state and on disk.
 * Apps are built as small zip archives with matching catalog entries, the catalog document is
 * registered with the server, and only then is the shell opened, because opening it makes the
 * first fetch. From there the tests click buttons, send keys or change the saved state, and poll
 * with qWaitFor, since fetches and installs finish through the event loop. The fixture owns the
 * server, the archive answers and the shell; the archive answers are looked up at request time, so
 * a test can slow down or speed up a download after the catalog is published.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "common/sha256.h"
#include "flows/flow_progress_view.h"
#include "flows/paused_downloads.h"
#include "flows/running_flows.h"
#include "os/credential_store.h"
#include "screens/catalog_screen.h"
#include "screens/launcher_shell.h"
#include "screens/settings/settings_screen.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"
#include "widgets/card_list.h"

namespace {

using namespace std::chrono_literals;

const char* const kCatalogPath = "/api/v1/catalog";

// Gives null when no notice is up or it is no QLabel. noticeText() then gives an empty string, so
// a poll for a certain text simply goes on until the notice appears.
QLabel* notice() { return qobject_cast<QLabel*>(currentLauncherNotice()); }
QString noticeText() { return notice() ? notice()->text() : QString(); }
// The colour comes from a dynamic property of the notice, not from its palette; without a notice
// the result is an invalid QColor.
QColor noticeColour() {
    return notice() ? notice()->property("noticeBackground").value<QColor>() : QColor();
}

// Finds a descendant at any depth by its object name and type. A null card gives null, so a card
// that does not exist at the moment can be asked for its children.
template <typename T>
T* child(QWidget* card, const char* name) {
    return card ? card->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Asks for the widget's visibility relative to its parent, so the answer does not depend on
// whether the window or the tab around the card is showing. Null counts as not shown, so
// EXPECT_FALSE(shown(...)) also holds when there is no such child.
bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->parentWidget()); }

// A launcher on a fresh state pointed at a loopback server that publishes a catalog and the
// archives it names.
class CatalogScreenTest : public ::testing::Test {
protected:
    // The stored credential is removed before and after a test, so that a token saved by one test
    // does not reach the next. The server's address has to be in the saved state before open()
    // makes the shell, or the first fetch would go elsewhere.
    void SetUp() override {
        CredentialStore::system()->remove();
        AppState state = StateService().load();
        state.settings.apiBaseUrl = server.baseUrl();
        StateService().save(state);
    }
    // The shell goes first, so that the credential is removed when no window is left that works
    // with it.
    void TearDown() override {
        shell.reset();
        CredentialStore::system()->remove();
    }

    // Serves an app whose archive holds one file; its card name is "App <id>".
    Json servedApp(const std::string& id, const std::string& description = "An app",
                   const std::string& version = "2.0", std::size_t padding = 0) {
        const std::string path = work.file(id + ".zip");
        {
            // The inner block ends the builder's life before the file is hashed and served; both
            // need the finished archive.
            ArchiveBuilder builder(path, ArchiveBuilder::Format::Zip);
            builder.file("run.sh", "#!/bin/sh\n");
            if (padding) {
                // Padding makes a download long enough to watch. The bytes come from a linear
                // congruential generator, because zeros would compress to almost nothing. The
                // 32-bit product wraps, and the top 8 bits are taken as they vary best. The seed
                // is fixed, so the content is the same on every run: the first step gives 7 *
                // 1664525 + 1013904223 = 1025555898, whose top byte is 61.
                std::string bytes(padding, '\0');
                std::uint32_t seed = 7;
                for (char& c : bytes)
                    c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
                builder.file("data.bin", bytes);
            }
        }
        // The handler looks the answer up by id at request time instead of holding a copy, so
        // changing archives[id].chunkSize or chunkDelay later still affects the next download.
        archives[id] = TestResponse::file(path);
        server.on("GET", "/files/" + id + ".zip",
                  [this, id](const TestRequest&) { return archives.at(id); });
        // The entry carries the true hash of the archive and no sizeBytes. Tests that need a wrong
        // hash or a size edit the returned Json before they publish it.
        return Json{{"id", id},
                    {"name", "App " + id},
                    {"shortDescription", description},
                    {"latest", {{"version", version}}},
                    {"install", {{"executable", "run.sh"}}},
                    {"launch", {{"type", "executable"}, {"entry", "run.sh"}}},
                    {"asset",
                     {{"name", id + ".zip"},
                      {"downloadUrl", server.url("/files/" + id + ".zip")},
                      {"sha256", Sha256::ofFile(path)}}}};
    }

    // The document is turned into text here, so later changes to the Json values do not reach the
    // server. Publishing again replaces the earlier answer for the catalog path, also one that was
    // an error.
    void publish(const std::vector<Json>& apps) {
        Json document = {{"apps", Json::array()}};
        for (const Json& app : apps) document["apps"].push_back(app);
        server.on("GET", kCatalogPath, TestResponse::json(document.dump()));
    }

    // App "a" (2 MiB, served slowly) installing from the first card, in its download.
    void startSlowInstall() {
        // 2 MiB in pieces of 64 KiB are 32 pieces; at 100 ms each the download lasts about 3
        // seconds, which leaves the tests time to pause, cancel or quit in the middle.
        publish({servedApp("a", "A", "2.0", 2 * 1024 * 1024)});
        archives["a"].chunkSize = 64 * 1024;
        archives["a"].chunkDelay = 100ms;
        // A failed ASSERT inside open() returns from open() alone. The wrapper ends this method as
        // well, before it uses a shell or a card that may not be there; callers wrap
        // startSlowInstall() for the same reason.
        ASSERT_NO_FATAL_FAILURE(open());
        installButton(0)->click();
        // Waits for the transfer itself, so that what a test does next meets a running download
        // and not the steps before it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return progressView(0)->phaseLabel()->text() == "Downloading"; }, 5000));
    }

    // Brings the window up, selects the catalog tab and returns when the load is over, whether it
    // ended in cards or in an error. Whatever the first fetch should see, in the saved state or on
    // the server, has to be in place before the call.
    void open() {
        shell = std::make_unique<LauncherShell>();
        shell->resize(1000, 700);
        shell->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        shell->tabButton(LauncherShell::kCatalog)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->selectedIndex() == 1; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->isLoading(); }, 5000));
    }

    // The unchecked cast relies on the shell holding a CatalogScreen at kCatalog. The shell must
    // exist, so this and the card helpers below work only after open().
    CatalogScreen* screen() const {
        return static_cast<CatalogScreen*>(shell->screen(LauncherShell::kCatalog));
    }
    // The card is looked up anew on each call and no pointer is kept, so a polling condition sees
    // the card that stands at this index at that moment.
    QWidget* card(int index) const { return screen()->cardAt(index); }
    QPushButton* installButton(int index) const {
        return child<QPushButton>(card(index), "installButton");
    }
    FlowProgressView* progressView(int index) const {
        return child<FlowProgressView>(card(index), "installProgress");
    }

    // Counts the catalog requests since the server started by adding the comparison as 0 or 1.
    // Tests compare two readings, which leaves out the fetch made by open().
    int catalogRequests() const {
        int count = 0;
        for (const TestRequest& request : server.requests()) count += request.path == kCatalogPath;
        return count;
    }

    // Members are destroyed in reverse order of declaration, so the data directory outlives the
    // shell, whose installs write below it.
    ScopedAppDataDir appData;
    TestServer server;
    TempDir work;
    std::map<std::string, TestResponse> archives;
    std::unique_ptr<LauncherShell> shell;
};

TEST_F(CatalogScreenTest, CardsShowNamesDescriptionsVersionsAndInstalledMarks) {
    publish({servedApp("a", "First app"), servedApp("b", "", "2.0"), servedApp("c")});
    AppState state = StateService().load();
    // The installed flag keeps its default here, which counts as installed; only the version is
    // set, lower than the catalog's 2.0 so that the two can be told apart on the card.
    InstalledAppEntry installed;
    installed.version = "1.0";
    InstalledAppEntry removed;
    // The entry exists and still has a version, so the card has to go by the flag and not by the
    // presence of an entry.
    removed.installed = false;
    removed.version = "0.5";
    state.installedApps = state.installedApps.with("b", installed).with("c", removed);
    StateService().save(state);
    open();

    ASSERT_EQ(screen()->list()->count(), 3);
    EXPECT_EQ(child<QLabel>(card(0), "title")->text(), "App a");
    EXPECT_TRUE(shown(child<QLabel>(card(0), "description")));
    EXPECT_EQ(child<QLabel>(card(0), "description")->text(), "First app");
    EXPECT_EQ(child<QLabel>(card(0), "version")->text(), "2.0");
    EXPECT_TRUE(shown(installButton(0)));
    // An explicit accessible name wins over the button's text, as it does for a screen reader;
    // either way the user must be told "Install".
    EXPECT_EQ(installButton(0)->accessibleName().isEmpty() ? installButton(0)->text()
                                                           : installButton(0)->accessibleName(),
              "Install");
    // Installed at 1.0 while the catalog has 2.0: the installed version, no button, no update.
    EXPECT_FALSE(shown(child<QLabel>(card(1), "description")));
    EXPECT_EQ(child<QLabel>(card(1), "version")->text(), "1.0");
    EXPECT_FALSE(shown(installButton(1)));
    EXPECT_TRUE(shown(child<QWidget>(card(1), "installedMark")));
    // An entry left by an uninstall counts as not installed.
    EXPECT_EQ(child<QLabel>(card(2), "version")->text(), "2.0");
    EXPECT_TRUE(shown(installButton(2)));
    EXPECT_EQ(screen()->refreshButton()->toolTip(), "Refresh catalog");
    EXPECT_EQ(screen()->refreshButton()->accessibleName(), "Refresh catalog");
}

// Before an install the card tells how much it downloads; an installed app's card does not.
TEST_F(CatalogScreenTest, CardsShowTheDownloadSizeBeforeAnInstall) {
    Json sized = servedApp("a");
    // Sizes are shown in decimal megabytes: 84,000,000 / 1,000,000 gives "84.0 MB", while units of
    // 1024 * 1024 would give about 80.1.
    sized["asset"]["sizeBytes"] = 84'000'000;
    Json installed = servedApp("b");
    installed["asset"]["sizeBytes"] = 1'000;
    publish({sized, installed, servedApp("c")});
    AppState state = StateService().load();
    InstalledAppEntry entry;
    entry.version = "1.0";
    // A nullopt leaves that part of the state as it was, so only the installed apps change.
    StateService().save(
        state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("b", entry)));
    open();
    EXPECT_EQ(child<QLabel>(card(0), "version")->text(), "2.0 · 84.0 MB");
    EXPECT_EQ(child<QLabel>(card(1), "version")->text(), "1.0");
    EXPECT_EQ(child<QLabel>(card(2), "version")->text(), "2.0");  // no size given
}

TEST_F(CatalogScreenTest, AFailingServerShowsTheErrorViewAndRetryRecovers) {
    server.on("GET", kCatalogPath, TestResponse::text(503, "busy"));
    open();
    ASSERT_TRUE(screen()->errorText().has_value());
    EXPECT_EQ(*screen()->errorText(), "Catalog unavailable. Status: 503. busy");
    EXPECT_TRUE(screen()->errorLabel()->isVisible());
    EXPECT_EQ(screen()->errorLabel()->text(), "Catalog unavailable. Status: 503. busy");
    EXPECT_EQ(screen()->errorLabel()->palette().color(QPalette::WindowText), launcher_theme::kRed);
    EXPECT_TRUE(screen()->retryButton()->isVisible());

    publish({servedApp("a")});
    screen()->retryButton()->click();
    // The load has to begin within the click itself. Otherwise the wait below would end at once
    // and the checks would still find the old error.
    EXPECT_TRUE(screen()->isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->isLoading(); }, 5000));
    EXPECT_FALSE(screen()->errorText().has_value());
    EXPECT_EQ(screen()->list()->count(), 1);
}

TEST_F(CatalogScreenTest, AnInstallShowsItsProgressThenTheInstalledMarkAndNotice) {
    // 3 MiB in pieces of 256 KiB are 12 pieces at 30 ms, about a third of a second: long enough
    // for several progress reports, short enough for the test.
    publish({servedApp("a", "A", "2.0", 3 * 1024 * 1024)});
    archives["a"].chunkSize = 256 * 1024;
    archives["a"].chunkDelay = 30ms;
    open();
    std::vector<int> percents;
    // Records the percentage at each change of the flows. Changes without an active flow for "a",
    // or without a known percentage, are skipped.
    QObject::connect(shell->flows(), &RunningFlows::changed, [&] {
        if (const auto record = shell->flows()->activeFor("a")) {
            if (const auto percent = record->percent()) percents.push_back(*percent);
        }
    });
    installButton(0)->click();
    // Checked with no wait in between: the card must switch from its button to the progress view
    // within the click.
    EXPECT_EQ(screen()->installingId(), "a");
    EXPECT_TRUE(shown(progressView(0)));
    EXPECT_FALSE(shown(installButton(0)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progressView(0)->figuresLabel()->text().contains(" of "); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Installed: App a"; }, 10000));
    EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
    EXPECT_FALSE(screen()->installingId().has_value());
    EXPECT_TRUE(shown(child<QWidget>(card(0), "installedMark")));
    EXPECT_TRUE(std::filesystem::exists(appData.baseDir() + "/apps/a/run.sh"));

    // An empty or one-element list is sorted trivially, so at least three reports are asked for.
    // Equal neighbours pass; a step back, such as 60 followed by 40, does not.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

// A keyboard user who presses Install stays on that app's card: on its Cancel while it
// installs, then on the card itself (which reads "Installed"), never on another app's button.
TEST_F(CatalogScreenTest, AnInstallKeepsTheFocusOnItsCard) {
    publish({servedApp("a", "A", "2.0", 2 * 1024 * 1024), servedApp("b"), servedApp("c")});
    archives["a"].chunkSize = 128 * 1024;
    archives["a"].chunkDelay = 30ms;
    open();
    // QApplication::focusWidget() answers only for the active window, so the window must be active
    // before focus can be checked.
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    installButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(installButton(0), Qt::Key_Space);
    ASSERT_TRUE(shown(progressView(0)));
    // The pressed button is hidden by now. Qt by itself moves the focus from a hidden widget to
    // the next one in the tab order, so the card has to place it on Cancel deliberately.
    EXPECT_EQ(QApplication::focusWidget(), progressView(0)->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Installed: App a"; }, 10000));
    EXPECT_EQ(QApplication::focusWidget(), card(0));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(card(0));
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "App a");
}

// The list always belongs to the user and the server of now: a login, a logout and a newly
// saved server address each fetch the catalog again.
TEST_F(CatalogScreenTest, LoginLogoutAndANewServerAddressFetchTheCatalogAgain) {
    const Json guestApp = servedApp("free");
    const Json developerApp = servedApp("dev");
    // The answer depends on whether a token came with the request, so the title of the first card
    // tells as whom the catalog was last fetched.
    server.on("GET", kCatalogPath, [&](const TestRequest& request) {
        const Json app = request.header("Authorization") ? developerApp : guestApp;
        return TestResponse::json(Json{{"apps", Json::array({app})}}.dump());
    });
    TestServer other;
    other.on("GET", kCatalogPath,
             TestResponse::json(Json{{"apps", Json::array({servedApp("elsewhere")})}}.dump()));
    open();
    // While the list is being replaced there may be no first card; the empty string then keeps the
    // polls below waiting instead of dereferencing null.
    const auto firstTitle = [&] {
        QLabel* title = child<QLabel>(card(0), "title");
        return title ? title->text() : QString();
    };
    ASSERT_EQ(firstTitle(), "App free");

    // Logged in (as the login flow saves it and reloads the shell).
    AppState state = StateService().load();
    state.auth.jwt = "token";
    state.auth.role = "Developer";
    StateService().save(state);
    shell->reloadState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstTitle() == "App dev"; }, 5000))
        << firstTitle().toStdString();

    // Emits the menu's signal by hand, so that its entries are those of the current login without
    // a popup being opened.
    QMetaObject::invokeMethod(shell->accountMenu(), "aboutToShow");
    ASSERT_EQ(shell->accountMenu()->actions().value(0)->text(), "Logout");
    shell->accountMenu()->actions().value(0)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstTitle() == "App free"; }, 5000))
        << firstTitle().toStdString();

    shell->tabButton(LauncherShell::kSettings)->click();
    auto* settings = static_cast<SettingsScreen*>(shell->screen(LauncherShell::kSettings));
    // The address is typed only after the screen has loaded its state, since a load that finishes
    // later could overwrite the field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->loadedState().has_value(); }, 5000));
    settings->urlField()->setText(QString::fromStdString(other.baseUrl()));
    settings->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Settings saved"; }, 5000));
    shell->tabButton(LauncherShell::kCatalog)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstTitle() == "App elsewhere"; }, 5000))
        << firstTitle().toStdString();
}

// Under the error the catalog's error view says what to do next.
TEST_F(CatalogScreenTest, TheErrorViewSaysWhatToDoNext) {
    AppState state = StateService().load();
    // Nothing is expected to listen on port 1, so the connection itself fails. That is the case in
    // which the address may be wrong, hence the hint about Settings; the 503 below comes from a
    // server that was reached, and the hint must go.
    state.settings.apiBaseUrl = "http://127.0.0.1:1";
    StateService().save(state);
    open();
    ASSERT_TRUE(screen()->errorText().has_value());
    EXPECT_TRUE(screen()->nextStepLabel()->isVisible());
    EXPECT_EQ(screen()->nextStepLabel()->text(), "Check the server address in Settings");

    server.on("GET", kCatalogPath, TestResponse::text(503, "busy"));
    // The new address is written to the saved state alone and the shell is not told, so the retry
    // reaches the server only if it reads the state again.
    state.settings.apiBaseUrl = server.baseUrl();
    StateService().save(state);
    screen()->retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->isLoading(); }, 5000));
    EXPECT_FALSE(screen()->nextStepLabel()->isVisible());
}

TEST_F(CatalogScreenTest, AFailedInstallSaysWhyAndBringsTheButtonBack) {
    Json app = servedApp("a");
    // The hash has the right length but does not match the archive, so the install gets as far as
    // comparing the two and fails there.
    app["asset"]["sha256"] = std::string(64, '0');
    publish({app});
    open();
    installButton(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText().startsWith("Install failed: "); }, 5000));
    EXPECT_TRUE(noticeText().startsWith("Install failed: SHA256 mismatch: expected 000"));
    EXPECT_EQ(noticeColour(), launcher_theme::kRed);
    EXPECT_TRUE(shown(installButton(0)));
    EXPECT_FALSE(screen()->installingId().has_value());
}

TEST_F(CatalogScreenTest, OneInstallAtATimeAndCancelLeavesNothingBehind) {
    publish({servedApp("a", "A", "2.0", 2 * 1024 * 1024), servedApp("b")});
    archives["a"].chunkSize = 64 * 1024;
    archives["a"].chunkDelay = 100ms;
    open();
    installButton(0)->click();
    installButton(1)->click();  // ignored while "a" installs
    EXPECT_EQ(screen()->installingId(), "a");
    EXPECT_FALSE(shell->flows()->activeFor("b").has_value());
    // The cancel must hit a running transfer, so that there is something on disk to clean up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progressView(0)->phaseLabel()->text() == "Downloading"; }, 5000));
    EXPECT_EQ(progressView(0)->cancelButton()->text(), "Cancel");
    progressView(0)->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Install canceled: App a"; }, 5000));
    EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
    EXPECT_TRUE(shown(installButton(0)));
    // A cancel leaves no app folder, no temporary download and no entry in the saved state, and it
    // is not recorded as a failure.
    EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/apps/a"));
    EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/downloads/download.tmp"));
    EXPECT_EQ(StateService().load().installedApps.find("a"), nullptr);
    EXPECT_TRUE(shell->flows()->failures().isEmpty());

    // Now the other one can be installed.
    installButton(1)->click();
    // Success here also shows that the canceled install has given up its turn.
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Installed: App b"; }, 5000));
}

TEST_F(CatalogScreenTest, ARefusedTokenFallsBackToGuestAndListsTheGuestCatalog) {
    AppState state = StateService().load();
    state.auth.jwt = "expired";
    state.auth.role = "Developer";
    StateService().save(state);
    const Json guestApp = servedApp("free");
    // Any request with a token is refused, so the single card can come only from a second fetch
    // made without one.
    server.on("GET", kCatalogPath, [&](const TestRequest& request) {
        if (request.header("Authorization")) return TestResponse::text(401, "no");
        return TestResponse::json(Json{{"apps", Json::array({guestApp})}}.dump());
    });
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->list()->count() == 1; }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Session expired, back to Guest"; }, 5000));
    EXPECT_EQ(shell->roleText(), "Guest");
    // The fall-back has to clear the login in the saved state as well as the stored credential;
    // either one left behind would keep the refused token.
    EXPECT_EQ(StateService().load().auth, StateAuth::guest());
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    EXPECT_FALSE(screen()->errorText().has_value());
}

// The user logs in again while the request with the old token is out: the refusal of the old
// token must not log the new one out.
TEST_F(CatalogScreenTest, ALoginMadeWhileARefusedTokenWasOutIsKept) {
    const Json guestApp = servedApp("free");
    const Json testerApp = servedApp("tested");
    // By value: a fetch still under way when the test ends is answered after its locals are gone.
    server.on("GET", kCatalogPath, [guestApp, testerApp](const TestRequest& request) {
        // Without the header the optional is empty and equals neither token, so a guest gets the
        // one free app.
        const std::optional<std::string> authorization = request.header("Authorization");
        if (authorization == "Bearer expired") {
            // The login completes between the refusal and the screen's fall-back.
            StateService().update([](const AppState& current) {
                StateAuth login;
                login.jwt = "fresh";
                login.role = "Tester";
                return current.copyWith(std::nullopt, login);
            });
            return TestResponse::text(401, "no");
        }
        Json apps = Json::array({guestApp});
        if (authorization == "Bearer fresh") apps.push_back(testerApp);
        return TestResponse::json(Json{{"apps", apps}}.dump());
    });
    open();
    ASSERT_EQ(screen()->list()->count(), 1);
    // Only this screen fetches again: its refresh goes out with the token that expired.
    AppState state = StateService().load();
    // The refresh goes out with "Bearer expired"; the handler saves the login "fresh" and then
    // answers 401. The screen must notice that the saved token is no longer the refused one, keep
    // it and fetch again.
    state.auth.jwt = "expired";
    state.auth.role = "Developer";
    StateService().save(state);
    screen()->refreshButton()->click();

    // Two cards come only from a request with "Bearer fresh"; a fall-back to guest would leave
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->list()->count() == 2; }, 5000))
        << "the catalog was not fetched with the new login's token";
    const StateAuth auth = StateService().load().auth;
    EXPECT_EQ(auth.jwt, "fresh");
    EXPECT_EQ(auth.role, "Tester");
    EXPECT_EQ(CredentialStore::system()->read(), "fresh");
    EXPECT_NE(noticeText(), "Session expired, back to Guest");
}

TEST_F(CatalogScreenTest, SelectingTheTabRefreshesMarksWithoutFetchingAgain) {
    publish({servedApp("a")});
    open();
    const int before = catalogRequests();
    AppState state = StateService().load();
    // The state is changed behind the shell's back, with a default entry that counts as installed.
    // Leaving the tab and coming back is what makes the screen read it.
    state.installedApps = state.installedApps.with("a", InstalledAppEntry{});
    StateService().save(state);
    shell->tabButton(LauncherShell::kSettings)->click();
    shell->tabButton(LauncherShell::kCatalog)->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(child<QWidget>(card(0), "installedMark")); }, 5000));
    EXPECT_EQ(catalogRequests(), before);
}

// Thousands of apps: only the cards in view are made, and Tab still walks the list.
TEST_F(CatalogScreenTest, ALongCatalogMakesFewCardsAndTabReachesTheInstallButtons) {
    std::vector<Json> apps;
    // One archive is built and its entry copied 3000 times with a new id and name, since nothing
    // is installed here.
    const Json one = servedApp("a");
    for (int i = 0; i < 3000; ++i) {
        Json app = one;
        app["id"] = "app" + std::to_string(i);
        app["name"] = "App " + std::to_string(i);
        apps.push_back(app);
    }
    publish(apps);
    open();
    ASSERT_EQ(screen()->list()->count(), 3000);
    // findChildren counts the buttons that exist, visible or not. The bound leaves room for the
    // cards that fit in the 700-pixel window and some spare ones, yet is far below 3000.
    EXPECT_LT(screen()->findChildren<QPushButton*>(QStringLiteral("installButton")).size(), 60);

    shell->activateWindow();
    screen()->refreshButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), installButton(0))
        << QApplication::focusWidget()->metaObject()->className() << " "
        << QApplication::focusWidget()->objectName().toStdString();
    // Each key goes to the widget that has the focus by then; 39 presses from button 0 must end on
    // button 39, with cards being made on the way.
    for (int i = 1; i < 40; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), installButton(39));
    // The visible region is empty for a widget scrolled out of view, so the list must have
    // scrolled along with the focus.
    EXPECT_TRUE(installButton(39)->visibleRegion().boundingRect().height() > 0);
}

TEST_F(CatalogScreenTest, QuittingDuringAnInstallAsksThenStopsItCleanly) {
    ASSERT_NO_FATAL_FAILURE(startSlowInstall());
    QString question;
    // close() shows a modal box and does not return until it is answered, so the answer is
    // scheduled beforehand and runs inside the box's own event loop. Without a box the question
    // stays empty and the check below fails.
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        question = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Quit") button->click();
        }
    });
    EXPECT_TRUE(shell->close());
    EXPECT_EQ(question, "An install is running. Quit anyway?");
    // The install must have ended by the time close() returns; there is no wait before these
    // checks.
    EXPECT_FALSE(shell->flows()->hasActive());
    EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/apps/a"));
    EXPECT_EQ(StateService().load().installedApps.find("a"), nullptr);
}

// Pause from the card is no cancel: no "Install canceled" notice, the card offers Resume, and
// Resume finishes the install.
TEST_F(CatalogScreenTest, PauseFromTheCardSaysNothingOfACancelAndResumeFinishes) {
    ASSERT_NO_FATAL_FAILURE(startSlowInstall());
    progressView(0)->pauseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->flows()->paused().size() == 1; }, 5000));
    // That a notice does not appear cannot be polled for, so a late one is given 300 ms to show
    // up.
    QTest::qWait(300);
    EXPECT_FALSE(noticeText().contains(QStringLiteral("canceled"))) << noticeText().toStdString();
    // Pause and Resume are the same button with another text. The card is looked up on each poll
    // and may be missing for a moment, hence the null check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progressView(0) && progressView(0)->pauseButton()->text() == "Resume"; },
        5000));
    // The rest of the download is served without delay; this has to be set before Resume sends its
    // request.
    archives["a"].chunkDelay = 0ms;
    progressView(0)->pauseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return StateService().load().installedApps.find("a") != nullptr; }, 10000));
}

// "Pause and quit" keeps the download for the next start: it is listed as paused, with its
// partial file, and nothing is installed. The card offered "Pause" while it downloaded.
TEST_F(CatalogScreenTest, PauseAndQuitKeepsTheDownloadForTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(startSlowInstall());
    EXPECT_TRUE(progressView(0)->pauseButton()->isVisible());
    EXPECT_EQ(progressView(0)->pauseButton()->text(), "Pause");
    QStringList buttons;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        // The texts are collected in a loop of their own first, because the click closes the box.
        // The expected list below also fixes the order of the buttons.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Pause and quit") button->click();
        }
    });
    EXPECT_TRUE(shell->close());
    EXPECT_EQ(buttons, QStringList({"Pause and quit", "Quit", "Cancel"}));
    EXPECT_FALSE(shell->flows()->hasActive());
    ASSERT_EQ(shell->flows()->paused().size(), 1);
    EXPECT_EQ(shell->flows()->paused()[0].appId, "a");
    EXPECT_TRUE(std::filesystem::exists(appData.baseDir() + "/downloads/a.part"));
    EXPECT_EQ(StateService().load().installedApps.find("a"), nullptr);
    // A new PausedDownloads reads what was saved, independent of the shell's own list, which is
    // what the next start will find. The wait allows for a write that finishes after close().
    ASSERT_TRUE(QTest::qWaitFor([] { return PausedDownloads().load().size() == 1; }, 5000));
}

// A flow started elsewhere (an update from Home) shows on the card here, and a second flow
// says that it waits for the first.
TEST_F(CatalogScreenTest, FlowsStartedElsewhereShowOnTheCardAndASecondOneWaits) {
    const Json a = servedApp("a", "A", "2.0", 2 * 1024 * 1024);
    const Json b = servedApp("b");
    publish({a, b});
    archives["a"].chunkSize = 64 * 1024;
    archives["a"].chunkDelay = 50ms;
    open();
    RunningFlows* flows = shell->flows();
    // Calls the flows directly, as another screen would, so the card can learn of the install only
    // from the shared RunningFlows and not from its own button.
    QFuture<void> first = flows->install(CatalogApp::fromJson(a), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(progressView(0)); }, 5000));
    EXPECT_FALSE(shown(installButton(0)));
    // The first has its turn before the second asks for one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progressView(0)->phaseLabel()->text() == "Downloading"; }, 5000));

    QFuture<void> second = flows->install(CatalogApp::fromJson(b), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return progressView(1) &&
                   progressView(1)->phaseLabel()->text() == "Waiting for another install…";
        },
        5000));
    // A flow that is still waiting for its turn can already be canceled.
    EXPECT_TRUE(progressView(1)->cancelButton()->isEnabled());
    // The first download takes about 32 pieces * 50 ms = 1.6 seconds and the second install starts
    // after it, so the limit covers both in a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(progressView(1)); }, 5000));
    EXPECT_TRUE(std::filesystem::exists(appData.baseDir() + "/apps/b/run.sh"));
}

}  // namespace
