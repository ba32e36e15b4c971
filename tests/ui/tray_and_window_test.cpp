/*
 * Drives the launcher's window, tray menu and desktop settings through their public widgets and
 * checks what a user would see or find saved. Tests that build a launcher or save settings create
 * a ScopedAppDataDir first, so it outlives the objects declared after it. Flows and settings
 * answer asynchronously, so the tests poll with qWaitFor before they look at a result. The window
 * tests end by draining the global thread pool while their objects still exist, and the flow test
 * waits for its flows in the same place.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "common/sha256.h"
#include "desktop/launcher_tray.h"
#include "flows/running_flows.h"
#include "launcher_app.h"
#include "screens/launcher_shell.h"
#include "screens/settings/desktop_settings.h"
#include "services/settings_service.h"
#include "support/archive_builder.h"
#include "support/served_app.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

// Upper bound in milliseconds: qWaitFor returns as soon as its condition holds, so only a failing
// test takes this long.
constexpr int kWait = 10000;

// Leaves out separators and hidden actions, so an index into the result counts readable lines
// only: with one flow running, index 0 is "Show" and index 1 is the flow.
QStringList texts(const QList<QAction*>& actions) {
    QStringList shown;
    for (QAction* action : actions) {
        if (!action->isSeparator() && action->isVisible()) shown << action->text();
    }
    return shown;
}

// A second start asks for the window: it comes back from the taskbar or the tray.
TEST(LauncherWindowTest, BringToFrontRestoresAMinimisedOrHiddenWindow) {
    ScopedAppDataDir appData;
    TovikLauncherApp launcher(*qApp);
    LauncherShell* shell = launcher.shell();
    launcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell));
    shell->showMinimized();
    // The minimised state may arrive through the event loop, so the test waits for it; otherwise
    // bringToFront could run on a normal window and prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isMinimized(); }, kWait));
    launcher.bringToFront();
    EXPECT_FALSE(shell->isMinimized());
    EXPECT_TRUE(shell->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(shell));
    // A hidden window is a different case from a minimised one: it has to be shown again, not just
    // have its window state changed.
    shell->hide();
    launcher.bringToFront();
    EXPECT_TRUE(shell->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(shell));
    QThreadPool::globalInstance()->waitForDone();
}

TEST(LauncherWindowTest, ClosingHidesTheWindowOnlyWhileItKeepsRunningInTheTray) {
    ScopedAppDataDir appData;
    RunningFlows flows;
    LauncherShell shell(&flows);
    shell.show();
    shell.setHideOnClose(true);
    // QWidget::close() returns false when the close event was refused, so false together with an
    // invisible window means that it was hidden instead of closed.
    EXPECT_FALSE(shell.close());
    EXPECT_FALSE(shell.isVisible());
    shell.show();
    shell.setHideOnClose(false);
    // Nothing runs: closing quits as it always did.
    EXPECT_TRUE(shell.close());
    QThreadPool::globalInstance()->waitForDone();
}

// Without a tray (as here, on the offscreen platform) closing quits as before.
TEST(LauncherWindowTest, WithoutATrayTheWindowQuitsOnClose) {
    ScopedAppDataDir appData;
    // Both tray settings are saved before the launcher is constructed, so a visible window and a
    // close that quits cannot come from settings that were off.
    SettingsService().update([](LauncherSettings settings) {
        settings.keepRunningInTray = true;
        settings.startMinimisedToTray = true;
        return settings;
    });
    TovikLauncherApp launcher(*qApp);
    // The expectations below describe a null tray(), so a desktop with a tray skips them instead
    // of failing.
    if (launcher.tray()) GTEST_SKIP() << "this desktop has a tray";
    launcher.show();
    // Starting minimised needs a tray to come back from.
    EXPECT_TRUE(launcher.shell()->isVisible());
    EXPECT_FALSE(launcher.shell()->hidesOnClose());
    // This flag belongs to the whole application: while it is on, closing the last visible window
    // ends the event loop.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    QThreadPool::globalInstance()->waitForDone();
}

TEST(LauncherTrayTest, TheMenuShowsTheRunningFlowAndItsCommands) {
    ScopedAppDataDir appData;
    TestServer server;
    TempDir work;
    const std::string archive = work.file("a.zip");
    ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
        .file("x.txt", std::string(400000, 'x'))
        .close();
    TestResponse slow = TestResponse::file(archive);
    // The answer waits: the flow stays in its download meanwhile.
    slow.delay = 4s;
    server.on("GET", "/a.zip", slow);
    const CatalogApp app =
        CatalogApp::fromJson(servedAppJson("a", "App A", "1", server.url("/a.zip"), archive));
    RunningFlows flows;
    // The tray gets a pointer to the flows and is declared after them, so it is destroyed first.
    LauncherTray tray(&flows);
    QSignalSpy shown(&tray, &LauncherTray::showRequested);
    QSignalSpy quit(&tray, &LauncherTray::quitRequested);
    EXPECT_EQ(texts(tray.menu()->actions()), (QStringList{"Show", "Pause all", "Quit"}));
    EXPECT_FALSE(tray.pauseAllAction()->isEnabled());

    QSignalSpy ended(&flows, &RunningFlows::ended);
    (void)flows.install(app, std::nullopt);
    // Waits for the record, for something to pause, and for the menu to catch up with that same
    // record, because the tray's text may lag behind the flow's progress. On a timeout the menu's
    // lines are printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto record = flows.activeFor("a");
            return record && flows.hasPausable() && !tray.flowActions().isEmpty() &&
                   tray.flowActions()[0]->text() == trayFlowLine(*record);
        },
        kWait))
        << texts(tray.menu()->actions()).join(" | ").toStdString();
    EXPECT_TRUE(tray.flowActions()[0]->text().startsWith("App A – "));
    EXPECT_EQ(texts(tray.menu()->actions())[1], tray.flowActions()[0]->text());
    EXPECT_FALSE(tray.flowActions()[0]->isEnabled());
    EXPECT_TRUE(tray.pauseAllAction()->isEnabled());
    tray.pauseAllAction()->trigger();
    // Pausing takes the flow out of the active ones and moves it to paused(), so its menu line
    // disappears as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_EQ(flows.paused().size(), 1);
    EXPECT_TRUE(tray.flowActions().isEmpty());

    tray.showAction()->trigger();
    tray.quitAction()->trigger();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(quit.size(), 1);
    // Gives the flows up to ten seconds to end before the server and the folders are destroyed.
    flows.cancelAll();
    flows.waitForAll(10s);
}

// Without an appName the line falls back to the appId. A total of 100 turns 45 into "45 %";
// without a total no share can be worked out, so the line stops after the phase.
TEST(LauncherTrayTest, AFlowLineNamesTheAppItsPhaseAndItsShare) {
    FlowRecord record;
    record.appId = QStringLiteral("a");
    record.started = true;
    record.progress = {FlowPhase::Downloading, 45, 100};
    EXPECT_EQ(trayFlowLine(record), QStringLiteral("a – Downloading 45 %"));
    record.appName = QStringLiteral("Grüße App");
    record.progress = {FlowPhase::Downloading, 45, std::nullopt};
    EXPECT_EQ(trayFlowLine(record), QStringLiteral("Grüße App – Downloading"));
}

TEST(DesktopSettingsTest, SavesEachSwitchAndLeavesTheTraysAloneWithoutATray) {
    ScopedAppDataDir appData;
    {
        // The last argument says whether there is a tray: true here, false for the second section
        // below.
        DesktopSettings section(nullptr, SettingsService(), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return section.isEnabled(); }, kWait));
        EXPECT_FALSE(section.shortcutsBox()->isChecked());
        EXPECT_TRUE(section.keepInTrayBox()->isChecked());
        EXPECT_FALSE(section.startMinimisedBox()->isChecked());
        EXPECT_TRUE(section.notificationsBox()->isChecked());
        QSignalSpy saved(&section, &DesktopSettings::saved);
        section.shortcutsBox()->click();
        section.keepInTrayBox()->click();
        section.startMinimisedBox()->click();
        section.notificationsBox()->click();
        // One saved signal is expected for each of the four clicks; loading earlier could miss the
        // last write.
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 4; }, kWait));
    }
    LauncherSettings settings = SettingsService().load();
    EXPECT_TRUE(settings.createShortcutsForNewInstalls);
    EXPECT_FALSE(settings.keepRunningInTray);
    EXPECT_TRUE(settings.startMinimisedToTray);
    EXPECT_FALSE(settings.showNotifications);

    DesktopSettings section(nullptr, SettingsService(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.isEnabled(); }, kWait));
    // isHidden() reads the note's own flag. isVisible() would be false in any case, since the
    // section itself is never shown.
    EXPECT_FALSE(section.noTrayNote()->isHidden());
    EXPECT_FALSE(section.keepInTrayBox()->isEnabled());
    EXPECT_FALSE(section.startMinimisedBox()->isChecked());
    QSignalSpy saved(&section, &DesktopSettings::saved);
    // The start-minimised box now shows off while the stored value is on. Saving this unrelated
    // switch must not write the box's state back, or the stored choice would be lost.
    section.notificationsBox()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 1; }, kWait));
    settings = SettingsService().load();
    EXPECT_TRUE(settings.showNotifications);
    // Kept for a desktop with a tray.
    EXPECT_TRUE(settings.startMinimisedToTray);
    EXPECT_FALSE(settings.keepRunningInTray);
}

}  // namespace
