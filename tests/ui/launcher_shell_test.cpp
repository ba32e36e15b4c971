#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "files/atomic_file.h"
#include "screens/launcher_shell.h"
#include "support/temp_dir.h"
#include "theme/launcher_theme.h"

namespace {

bool isAccented(QPushButton* button) {
    return button->palette().color(QPalette::ButtonText) == launcher_theme::kAccent;
}

// Replaces the file in one step, as the launcher does: the screens load the state at any
// moment, and a half-written file would be taken for a damaged one.
// On Windows a reader's open handle refuses the replace for a moment, which the launcher's own
// writer waits out.
void writeState(const ScopedAppDataDir& appData, const std::string& text) {
    QDir().mkpath(QString::fromStdString(appData.baseDir()));
    atomic_file::write(appData.stateFile(), text);
}

TEST(LauncherShell, StartsOnHomeAsGuestThenShowsTheStoredRole) {
    ScopedAppDataDir appData;
    writeState(appData, R"({"auth": {"role": "Developer"}})");
    LauncherShell shell;
    EXPECT_EQ(shell.selectedIndex(), LauncherShell::kHome);
    EXPECT_EQ(shell.roleText(), "Guest");
    EXPECT_TRUE(shell.accountButton()->text().startsWith("Guest"));
    EXPECT_TRUE(isAccented(shell.tabButton(0)));
    EXPECT_FALSE(isAccented(shell.tabButton(1)));
    const QStringList labels = {shell.tabButton(0)->text(), shell.tabButton(1)->text(),
                                shell.tabButton(2)->text(), shell.tabButton(3)->text()};
    EXPECT_EQ(labels, (QStringList{"Home", "Catalog", "Downloads", "Settings"}));

    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.roleText() == "Developer"; }, 5000));
    EXPECT_TRUE(shell.accountButton()->text().startsWith("Developer"));
    EXPECT_EQ(shell.accountButton()->toolTip(), "Developer");
}

TEST(LauncherShell, TabsSwitchAfterAReloadExceptSettingsWhichSwitchesAtOnce) {
    ScopedAppDataDir appData;
    writeState(appData, R"({"auth": {"role": "Tester"}})");
    LauncherShell shell;
    QWidget* home = shell.screen(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.roleText() == "Tester"; }, 5000));

    writeState(appData, R"({"auth": {"role": "Admin"}})");
    shell.tabButton(1)->click();
    EXPECT_EQ(shell.selectedIndex(), LauncherShell::kHome);  // waits for the reload first
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == 1; }, 5000));
    EXPECT_EQ(shell.roleText(), "Admin");
    EXPECT_TRUE(isAccented(shell.tabButton(1)));
    EXPECT_FALSE(isAccented(shell.tabButton(0)));

    writeState(appData, R"({"auth": {"role": "Nobody"}})");
    shell.tabButton(3)->click();
    EXPECT_EQ(shell.selectedIndex(), LauncherShell::kSettings);  // immediate, no reload
    QTest::qWait(100);
    EXPECT_EQ(shell.roleText(), "Admin");

    shell.tabButton(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == 0; }, 5000));
    EXPECT_EQ(shell.screen(0), home);  // screens stay alive
}

// The account menu's face: an accent outline with fully rounded ends around the role.
TEST(LauncherShell, AccountFaceIsARoundedAccentOutline) {
    ScopedAppDataDir appData;
    LauncherShell shell;
    shell.resize(900, 200);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    const QImage face = shell.accountButton()->grab().toImage();
    const int w = face.width();
    const int h = face.height();
    const auto accent = [&](int x, int y) {
        return QColor(face.pixel(x, y)) == launcher_theme::kAccent;
    };
    EXPECT_TRUE(accent(w / 2, 0));
    EXPECT_TRUE(accent(w / 2, h - 1));
    EXPECT_TRUE(accent(0, h / 2));
    EXPECT_TRUE(accent(w - 1, h / 2));
    // Rounded, not square: the corners lie outside the outline.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2)}) {
        EXPECT_FALSE(accent(corner.x(), corner.y())) << corner.x() << "," << corner.y();
    }
}

TEST(LauncherShell, UnreadableStateFileStillOpensAsGuest) {
    ScopedAppDataDir appData;
    writeState(appData, "{\"auth\": {\"role\": \"\xff\"}}");  // not UTF-8: the load fails
    LauncherShell shell;
    QTest::qWait(300);
    EXPECT_EQ(shell.roleText(), "Guest");
    EXPECT_FALSE(shell.loadedState().has_value());
}

}  // namespace

namespace {

TEST(LauncherShell, ClosingTheWindowDuringLoadsIsSafe) {
    ScopedAppDataDir appData;
    writeState(appData, R"({"auth": {"role": "Developer"}})");
    for (int i = 0; i < 20; ++i) {
        auto shell = std::make_unique<LauncherShell>();
        shell->reloadState();
        shell->tabButton(1)->click();
        shell.reset();  // the loads are still running
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    SUCCEED();
}

}  // namespace

namespace {

// Screens wait for reloadState: it must end, whether the shell lives to show the state or not.
TEST(LauncherShell, AReloadCompletesOnceShownAndEndsCanceledWhenTheWindowCloses) {
    ScopedAppDataDir appData;
    writeState(appData, R"({"auth": {"role": "Developer"}})");
    {
        LauncherShell shell;
        QFuture<void> reload = shell.reloadState();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }, 5000));
        EXPECT_FALSE(reload.isCanceled());
        EXPECT_EQ(shell.roleText(), "Developer");
    }
    auto shell = std::make_unique<LauncherShell>();
    QFuture<void> reload = shell->reloadState();
    shell.reset();
    EXPECT_TRUE(reload.isFinished());
    EXPECT_TRUE(reload.isCanceled());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

}  // namespace

namespace {

// Focus moves nothing: neither the account button's ring nor a tab's changes a size, and the
// styles draw the ring alone (no second focus box inside it).
TEST(LauncherShell, TheFocusRingMovesNothing) {
    ScopedAppDataDir appData;
    LauncherShell shell;
    shell.resize(900, 500);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    QWidget* appBar = shell.findChild<QWidget*>("appBar");
    ASSERT_TRUE(appBar);
    QTest::qWait(50);
    const QSize barBefore = appBar->size();
    const QRect accountBefore = shell.accountButton()->geometry();
    const QRect tabBefore = shell.tabButton(1)->geometry();
    shell.accountButton()->setFocus(Qt::TabFocusReason);
    QTest::qWait(50);
    EXPECT_EQ(appBar->size(), barBefore);
    EXPECT_EQ(shell.accountButton()->geometry(), accountBefore);
    shell.tabButton(1)->setFocus(Qt::TabFocusReason);
    QTest::qWait(50);
    EXPECT_EQ(shell.tabButton(1)->geometry(), tabBefore);
    EXPECT_EQ(appBar->size(), barBefore);
}

}  // namespace
