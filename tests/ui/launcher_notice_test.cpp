/*
 * Checks the launcher's notice in real, exposed windows: where it sits and in which colour, how a
 * newer message replaces it, and that it stays through a tab switch. showLauncherSnackBar puts a
 * message up, and the tests read back what currentLauncherNotice returns at that moment, so a
 * notice watched across a wait is held in a QPointer. The notice duration is shared by the whole
 * process, so the fixture puts 3500 ms back after each of its tests.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "screens/launcher_shell.h"
#include "support/temp_dir.h"
#include "theme/launcher_theme.h"

namespace {

using namespace std::chrono_literals;

QLabel* notice() { return qobject_cast<QLabel*>(currentLauncherNotice()); }

class LauncherNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The notice goes with its window.
    void TearDown() override { setLauncherNoticeDuration(3500ms); }

    QWidget window;
};

TEST_F(LauncherNoticeTest, APillAlongTheBottomInTheAccentColourByDefaultAndRedForFailures) {
    auto* child = new QWidget(&window);  // any widget of the window finds its top layer
    showLauncherSnackBar(child, QStringLiteral("Settings saved"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->parentWidget(), &window);
    // The margin is 16 at the sides and the bottom, the height 30: in a window of 800 by 500 that
    // gives y = 454 and a width of 768.
    EXPECT_EQ(notice()->geometry(), QRect(16, 500 - 16 - 30, 800 - 32, 30));
    EXPECT_EQ(notice()->text(), "Settings saved");
    EXPECT_EQ(notice()->accessibleName(), "Settings saved");
    EXPECT_EQ(notice()->property("noticeBackground").value<QColor>(), launcher_theme::kAccent);
    const QImage face = notice()->grab().toImage();
    // The property only records the colour; the grabbed pixels show that it is painted as well.
    EXPECT_EQ(QColor(face.pixel(face.width() / 2, 3)), launcher_theme::kAccent);
    EXPECT_NE(QColor(face.pixel(0, 0)), launcher_theme::kAccent);  // rounded ends

    showLauncherSnackBar(child, QStringLiteral("Install failed: boom"), launcher_theme::kRed);
    EXPECT_EQ(notice()->property("noticeBackground").value<QColor>(), launcher_theme::kRed);

    // It follows the window's size and stays above widgets added later.
    window.resize(600, 400);
    auto* later = new QPushButton(QStringLiteral("later"), &window);
    later->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(notice()->geometry(), QRect(16, 400 - 16 - 30, 600 - 32, 30));
    EXPECT_EQ(window.childAt(notice()->geometry().center()), notice());
}

TEST_F(LauncherNoticeTest, ALongMessageStaysOneLineAndOnlyTheScreenCutsIt) {
    const QString longText = QString(QStringLiteral("very long message ")).repeated(40);
    showLauncherSnackBar(&window, longText);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->height(), 30);
    // A screen reader still gets the whole message.
    EXPECT_EQ(notice()->text(), longText);
    EXPECT_EQ(notice()->accessibleName(), longText);
}

// Each notice lasts its own full time; a newer one replaces the older at once.
TEST_F(LauncherNoticeTest, ANewerNoticeReplacesTheOlderAndGetsItsOwnFullTime) {
    setLauncherNoticeDuration(600ms);
    showLauncherSnackBar(&window, QStringLiteral("first"));
    QPointer<QWidget> first = notice();
    // The first notice would end at 600 ms. The second starts at about 300 ms and so ends at about
    // 900 ms; the check after the next wait, at about 700 ms, falls between the two ends.
    QTest::qWait(300);
    showLauncherSnackBar(&window, QStringLiteral("second"));
    QCoreApplication::processEvents();
    // Either outcome counts as replaced: the old widget is already deleted, or it still exists but
    // is hidden.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(notice()->text(), "second");
    // Past the first one's end the second is still shown...
    QTest::qWait(400);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), "second");
    // ...and it goes by itself.
    EXPECT_TRUE(QTest::qWaitFor([] { return notice() == nullptr; }, 3000));
}

TEST(LauncherNoticeInShell, SwitchingTabsLeavesTheNoticeInPlace) {
    ScopedAppDataDir appData;
    LauncherShell shell;
    shell.resize(900, 600);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    showLauncherSnackBar(shell.screen(LauncherShell::kHome), QStringLiteral("Launched: demo"));
    QPointer<QWidget> shown = currentLauncherNotice();
    shell.tabButton(LauncherShell::kSettings)->click();
    shell.tabButton(LauncherShell::kDownloads)->click();
    // Downloads opens only after the state has been reloaded, so the switch has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == 2; }, 5000));
    EXPECT_EQ(currentLauncherNotice(), shown.data());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shell.childAt(shown->geometry().center()), shown.data());
}

}  // namespace
