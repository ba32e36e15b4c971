#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "screens/launcher_shell.h"
#include "support/temp_dir.h"
#include "theme/launcher_theme.h"

namespace {

bool isAccented(QPushButton* button) {
    return button->palette().color(QPalette::ButtonText) == launcher_theme::kAccent;
}

void writeState(const ScopedAppDataDir& appData, const std::string& text) {
    QDir().mkpath(QString::fromStdString(appData.baseDir()));
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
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
