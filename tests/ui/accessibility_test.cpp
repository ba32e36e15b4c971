/*
 * Shows real launcher widgets and compares what Qt's accessibility layer reports about them with
 * what is on the screen. ScopedAppDataDir comes first in all three tests, so it is destroyed last,
 * after the widgets and servers that were made under it. Where a server is used, its address is
 * saved into the state before the window or page is built, because the widgets take it from there.
 * Loads and tab switches finish later than the call that starts them, so the tests wait for a
 * condition that shows the result before they read names, roles and states.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_app_card.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

// Every button a screen reader can reach: focusable by Tab, named by its visible text, or by
// its tooltip when it shows only an icon.
void expectButtonsReadable(QWidget* root, const char* where) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // The search also returns buttons on screens that are not shown. isVisibleTo asks whether
        // the button would be visible if root were, so those are skipped.
        if (!button->isVisibleTo(root)) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        // A fatal failure leaves this helper, not the test that called it; the caller goes on with
        // its next screen.
        ASSERT_NE(face, nullptr);
        const QString name = face->text(QAccessible::Name);
        const QString expected = button->text().isEmpty() ? button->toolTip() : button->text();
        EXPECT_FALSE(expected.isEmpty()) << where << ": a button with no text and no tooltip";
        EXPECT_EQ(name, expected) << where;
        // TabFocus is one bit of the policy: StrongFocus and WheelFocus contain it and pass,
        // ClickFocus and NoFocus do not.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus)
            << where << ": \"" << name.toStdString() << "\" cannot be reached with Tab";
    }
}

TEST(Accessibility, EveryScreenHasReadableFocusableButtons) {
    ScopedAppDataDir appData;
    TestServer server;
    // The single app gives the catalog screen a card with buttons to examine. The test presses tab
    // buttons and starts no install.
    server.on("GET", "/api/v1/catalog",
              TestResponse::json(R"({"apps":[{"id":"a","name":"App A","shortDescription":"x",
                  "latest":{"version":"1.0"},"asset":{"name":"a.zip",
                  "downloadUrl":"http://127.0.0.1:1/a.zip","sha256":"00"}}]})"));
    AppState state = StateService().load();
    state.settings.apiBaseUrl = server.baseUrl();
    StateService().save(state);

    LauncherShell shell;
    shell.resize(1000, 700);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    auto* catalog = static_cast<CatalogScreen*>(shell.screen(LauncherShell::kCatalog));
    // Before the load ends there are no app cards, and the check would pass without having seen
    // their buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog->isLoading(); }, 5000));
    QTest::qWait(200);  // the other screens' first loads
    const char* names[] = {"Home", "Catalog", "Downloads", "Settings"};
    // The index picks both the tab and its name in the failure text, so the names must stay in tab
    // order.
    for (int i = 0; i < 4; ++i) {
        shell.tabButton(i)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == i; }, 5000));
        QTest::qWait(100);
        expectButtonsReadable(&shell, names[i]);
    }
}

// A screen reader hears tabs, presses them with their default action exactly as a click does,
// and hears only the shown one as selected.
TEST(Accessibility, TabsArePageTabsWhoseDefaultActionSwitchesTheScreen) {
    ScopedAppDataDir appData;
    LauncherShell shell;
    shell.resize(1000, 700);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    const QStringList labels = {"Home", "Catalog", "Downloads", "Settings"};
    // Each target differs from the one before it, so the wait below cannot be met by the tab that
    // the previous step left selected.
    for (int target : {1, 2, 3, 0, 2}) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(shell.tabButton(target));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), labels[target]);
        ASSERT_NE(tab->parent(), nullptr);
        EXPECT_EQ(tab->parent()->role(), QAccessible::PageTabList);
        QAccessibleActionInterface* actions = tab->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_FALSE(actions->actionNames().isEmpty());
        // The default action is the first one.
        EXPECT_EQ(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
        // The press goes through the accessible interface, as an assistive tool makes it, and not
        // through a mouse or key event.
        actions->doAction(actions->actionNames().first());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == target; }, 5000))
            << labels[target].toStdString();
        // All four tabs are read after a switch, which catches one that keeps its old state: after
        // going from 1 to 2, tab 1 must no longer be selected.
        for (int i = 0; i < 4; ++i) {
            const QAccessible::State state =
                QAccessible::queryAccessibleInterface(shell.tabButton(i))->state();
            EXPECT_EQ(bool(state.selected), i == target) << labels[i].toStdString();
            EXPECT_FALSE(state.checked) << labels[i].toStdString();
            EXPECT_FALSE(state.checkable) << labels[i].toStdString();
        }
    }
}

// On Home every control of a card says which app it acts on, and the card is a group named
// after the app.
TEST(Accessibility, HomeCardsAreNamedGroupsWhoseControlsNameTheirApp) {
    using namespace std::chrono_literals;
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    AppState state = states.load();
    states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    // The installed 1.0.0 is older than the 1.3.0 published next under the same id. That
    // difference is what gives the card its Update button.
    InstallService(states, std::nullopt).installApp(catalog.publish("tool", "Tool", "1.0.0"));
    const CatalogApp next = catalog.publish("tool", "Tool", "1.3.0", {}, 2 * 1024 * 1024);
    catalog.shapeDownload("tool", [](TestResponse& response) {
        response.chunkSize = 16 * 1024;
        response.chunkDelay = 20ms;
    });
    // Declared before the page, which holds a pointer to it, so the page is destroyed first.
    RunningFlows flows;
    HomePage page(&flows);
    page.setInputs(0, {});
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.finishedCatalogFetches() >= 1; }, 10000));
    HomeAppCard* card = page.card("tool");
    ASSERT_NE(card, nullptr);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(card);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Tool");
    // Joins name and description so that one comparison covers both: the name is the action, the
    // description tells the app.
    const auto described = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face->text(QAccessible::Name) + " | " + face->text(QAccessible::Description);
    };
    EXPECT_EQ(described(card->launchButton()), "Launch | Tool");
    EXPECT_EQ(described(card->updateButton()), "Update | Update to 1.3.0 (Tool)");
    EXPECT_EQ(described(card->uninstallButton()), "Uninstall | Tool");
    EXPECT_EQ(described(card->moreButton()), "More actions | Tool");

    (void)flows.update(next, std::nullopt);
    // The slow chunks keep the download going while the progress view is examined. The view may
    // not exist yet, so its pointer is tested before its visibility.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return card->progressView() && card->progressView()->isVisible(); }, 10000));
    EXPECT_EQ(described(card->progressView()->cancelButton()), "Cancel | Tool");
    // Canceling only asks the update to stop; the wait lets it end before the page, the flows and
    // the server are destroyed.
    flows.cancelAll();
    flows.waitForAll(10s);
}

}  // namespace
