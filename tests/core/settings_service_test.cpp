#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "models/launcher_settings.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ReadCase {
    const char* name;
    const char* document;
    bool keepPreviousVersion;
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, KeepPreviousVersionIsReadLeniently) {
    TempDir dir;
    dir.write("settings.json", GetParam().document);
    EXPECT_EQ(SettingsService(dir.path()).load().keepPreviousVersion,
              GetParam().keepPreviousVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, SettingsReadTest,
    ::testing::Values(ReadCase{"Off", R"({"keepPreviousVersion": false})", false},
                      ReadCase{"On", R"({"keepPreviousVersion": true})", true},
                      ReadCase{"MissingKeyTakesTheDefault", "{}", true},
                      ReadCase{"NullTakesTheDefault", R"({"keepPreviousVersion": null})", true},
                      ReadCase{"TextTakesTheDefault", R"({"keepPreviousVersion": "no"})", true},
                      ReadCase{"NotAnObjectTakesTheDefaults", "[false]", true},
                      ReadCase{"NotJsonTakesTheDefaults", "{\"keepPrev", true},
                      ReadCase{"EmptyFileTakesTheDefaults", "", true}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct IntervalCase {
    const char* name;
    const char* document;
    int hours;
};

class CheckIntervalReadTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CheckIntervalReadTest, OnlyTheOfferedIntervalsAreTaken) {
    TempDir dir;
    dir.write("settings.json", GetParam().document);
    EXPECT_EQ(SettingsService(dir.path()).load().checkIntervalHours, GetParam().hours);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CheckIntervalReadTest,
    ::testing::Values(IntervalCase{"Never", R"({"checkIntervalHours": 0})", 0},
                      IntervalCase{"Hourly", R"({"checkIntervalHours": 1})", 1},
                      IntervalCase{"Daily", R"({"checkIntervalHours": 24})", 24},
                      IntervalCase{"Missing", "{}", 6},
                      IntervalCase{"NotOffered", R"({"checkIntervalHours": 3})", 6},
                      IntervalCase{"Negative", R"({"checkIntervalHours": -1})", 6},
                      IntervalCase{"Fraction", R"({"checkIntervalHours": 1.5})", 6},
                      IntervalCase{"Huge", R"({"checkIntervalHours": 1e300})", 6},
                      IntervalCase{"Text", R"({"checkIntervalHours": "24"})", 6}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) {
        return std::string(info.param.name);
    });

TEST(SettingsServiceTest, AMissingFileGivesTheDefaultsAndWritesNothing) {
    TempDir dir;
    const LauncherSettings settings = SettingsService(dir.path()).load();
    EXPECT_TRUE(settings.keepPreviousVersion);
    EXPECT_FALSE(dir.exists("settings.json"));
}

TEST(SettingsServiceTest, SaveWritesTheDocumentAndLoadReadsItBack) {
    TempDir dir;
    SettingsService service(dir.file("base"));
    LauncherSettings settings;
    settings.keepPreviousVersion = false;
    service.save(settings);
    EXPECT_EQ(dir.read("base/settings.json"),
              "{\n  \"keepPreviousVersion\": false,\n  \"checkIntervalHours\": 6,\n"
              "  \"installUpdatesAutomatically\": false\n}\n");
    EXPECT_EQ(service.load(), settings);
}

TEST(SettingsServiceTest, KeysOfANewerLauncherSurviveASave) {
    TempDir dir;
    dir.write("settings.json",
              R"({"windowTheme": "dark", "keepPreviousVersion": true, "theme": {"a": [1, 2.0]}})");
    SettingsService service(dir.path());
    service.update([](LauncherSettings settings) {
        settings.keepPreviousVersion = false;
        return settings;
    });
    EXPECT_EQ(dir.read("settings.json"),
              "{\n  \"keepPreviousVersion\": false,\n  \"checkIntervalHours\": 6,\n"
              "  \"installUpdatesAutomatically\": false,\n  \"windowTheme\": \"dark\",\n"
              "  \"theme\": {\n    \"a\": [\n      1,\n      2.0\n    ]\n  }\n}\n");
}

TEST(SettingsServiceTest, ConcurrentUpdatesLoseNoChange) {
    TempDir dir;
    SettingsService service(dir.path());
    // Each thread adds its own key under the lock: all of them end up in the file.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&service, i] {
            for (int round = 0; round < 5; ++round) {
                service.update([&](LauncherSettings settings) {
                    settings.otherKeys["writer" + std::to_string(i) + "_" + std::to_string(round)] =
                        true;
                    return settings;
                });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(service.load().otherKeys.size(), 40u);
}

TEST(SettingsServiceTest, TheStateDocumentIsNotTouched) {
    ScopedAppDataDir appData;
    StateService states(std::make_shared<MemoryCredentialStore>());
    states.save(states.load());
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    SettingsService settings;
    LauncherSettings off;
    off.keepPreviousVersion = false;
    settings.save(off);
    EXPECT_EQ(fs::path(settings.settingsPath()), fs::path(appData.baseDir()) / "settings.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(settings.load().keepPreviousVersion);
}

}  // namespace
