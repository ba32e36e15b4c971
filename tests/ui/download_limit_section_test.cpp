/*
 * Drives the download limit section with clicks and value changes and checks the effects in the
 * DownloadRateLimit it was given, in settings.json and in a second section that reads the file
 * back. The limit changes within the click and is checked directly, while loading and saving end
 * later and are awaited through isLoaded() and finishedSaves(). ScopedAppDataDir comes first in
 * both tests, so that the settings are read and written in its folder.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include "models/launcher_settings.h"
#include "net/download_rate_limit.h"
#include "screens/settings/download_limit_section.h"
#include "screens/settings/settings_screen.h"
#include "services/settings_service.h"
#include "support/temp_dir.h"

namespace {

// Milliseconds. qWaitFor returns as soon as its condition holds, so only a failing wait takes this
// long.
constexpr int kWait = 10000;

std::unique_ptr<DownloadLimitSection> loadedSection(DownloadRateLimit* limit) {
    auto section = std::make_unique<DownloadLimitSection>(limit);
    section->show();
    // EXPECT, as the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->isLoaded(); }, kWait));
    return section;
}

// Off by default; turning it on or changing the value applies to the launcher's budget at once
// and is saved in settings.json, where a new screen finds it.
TEST(DownloadLimitSectionTest, AChangeAppliesAtOnceAndIsSaved) {
    ScopedAppDataDir appData;
    DownloadRateLimit limit;
    auto section = loadedSection(&limit);
    EXPECT_EQ(section->enabledBox()->text(), "Limit download speed");
    EXPECT_FALSE(section->enabledBox()->isChecked());
    EXPECT_FALSE(section->valueBox()->isEnabled());
    EXPECT_EQ(section->valueBox()->accessibleName(), "Download speed limit");
    EXPECT_EQ(section->unitBox()->accessibleName(), "Download speed limit unit");
    EXPECT_EQ(section->unitBox()->currentText(), "MB/s");

    section->enabledBox()->click();
    EXPECT_TRUE(section->valueBox()->isEnabled());
    EXPECT_EQ(limit.limit(), 1'000'000);
    section->unitBox()->setCurrentText("KB/s");
    section->valueBox()->setValue(256);
    // The units are decimal: 256 KB/s is 256 × 1000 = 256'000, not 256 × 1024.
    EXPECT_EQ(limit.limit(), 256'000);
    // Switch, unit and value are three changes; a load before the third save has ended could still
    // find an older value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->finishedSaves() >= 3; }, kWait));
    const LauncherSettings saved = SettingsService().load();
    EXPECT_TRUE(saved.limitDownloadSpeed);
    EXPECT_EQ(saved.downloadSpeedLimit, 256'000);
    EXPECT_EQ(saved.downloadSpeedLimitUnit, "KB/s");
    EXPECT_EQ(saved.downloadRateLimit(), 256'000);

    // Shown as saved, and nothing saved for showing it.
    DownloadRateLimit other;
    auto again = loadedSection(&other);
    EXPECT_TRUE(again->enabledBox()->isChecked());
    EXPECT_EQ(again->valueBox()->value(), 256);
    EXPECT_EQ(again->unitBox()->currentText(), "KB/s");
    EXPECT_EQ(again->finishedSaves(), 0);

    section->enabledBox()->click();
    EXPECT_EQ(limit.limit(), std::nullopt);
    // The count runs on from the three saves above, so this click makes the fourth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->finishedSaves() >= 4; }, kWait));
    EXPECT_EQ(SettingsService().load().downloadRateLimit(), std::nullopt);
}

// The Settings screen holds it and hands it the launcher's budget.
TEST(DownloadLimitSectionTest, TheSettingsScreenShowsItWithTheLaunchersBudget) {
    ScopedAppDataDir appData;
    DownloadRateLimit limit;
    SettingsScreenEnvironment environment;
    environment.selfUpdate = false;
    environment.rateLimit = &limit;
    SettingsScreen screen(nullptr, environment);
    screen.show();
    ASSERT_TRUE(screen.downloadLimit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.downloadLimit()->isLoaded(); }, kWait));
    EXPECT_TRUE(screen.downloadLimit()->isVisible());
    screen.downloadLimit()->enabledBox()->click();
    EXPECT_EQ(limit.limit(), 1'000'000);
    // The save must end while appData still exists.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen.downloadLimit()->finishedSaves() >= 1; }, kWait));
}

}  // namespace
