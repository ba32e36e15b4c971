/*
 * Checks how the launcher's settings are read from and written to settings.json in a base folder.
 * The table tests put a document in a temporary folder and load it, to show that a value that does
 * not fit falls back to its default instead of failing the load. The others save or update and
 * compare the file's exact text, so key order, indentation and the final line break are part of
 * what is fixed here. Unknown keys, parallel writers and the separate state document must come
 * through unharmed.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <optional>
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

// Only a real JSON false turns the setting off. A missing key, null, text or a document that can
// not be parsed leaves the default, true, and load does not throw.
TEST_P(SettingsReadTest, KeepPreviousVersionIsReadLeniently) {
    TempDir dir;
    dir.write("settings.json", GetParam().document);
    EXPECT_EQ(SettingsService(dir.path()).load().keepPreviousVersion,
              GetParam().keepPreviousVersion);
}

// The text "no" is not read as false. The broken document stops inside a key, as a write cut short
// might leave it.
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

// An interval that is not offered is replaced by the default of 6 and not by the nearest one: 3
// gives 6, not 1.
TEST_P(CheckIntervalReadTest, OnlyTheOfferedIntervalsAreTaken) {
    TempDir dir;
    dir.write("settings.json", GetParam().document);
    EXPECT_EQ(SettingsService(dir.path()).load().checkIntervalHours, GetParam().hours);
}

// 0 is a choice of its own and must not be taken for a missing value. 1.5 must not be cut to 1,
// which is offered, and 1e300 fits no int, so the number has to be checked before it is converted.
// "24" as text is not parsed.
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
    // The test does not create the "base" folder, so save has to do it.
    SettingsService service(dir.file("base"));
    LauncherSettings settings;
    settings.keepPreviousVersion = false;
    service.save(settings);
    // The speed limit keys are absent, since nothing of them was set. A new setting that is
    // written by default changes this text.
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
    // The function gets the current settings and returns the changed ones, so the keys it does not
    // touch are carried along.
    service.update([](LauncherSettings settings) {
        settings.keepPreviousVersion = false;
        return settings;
    });
    // Known keys come first in a fixed order, then the unknown ones in the order of the file:
    // windowTheme was at the top and now follows them. 2.0 keeps its decimal point and does not
    // become 2.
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
        // The number i is captured by value, because the loop changes it while the threads run.
        // The service is shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&service, i] {
            for (int round = 0; round < 5; ++round) {
                service.update([&](LauncherSettings settings) {
                    // Thread and round make each key unique, for example "writer3_2", so no write
                    // can hide another.
                    settings.otherKeys["writer" + std::to_string(i) + "_" + std::to_string(round)] =
                        true;
                    return settings;
                });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 8 threads with 5 rounds each make 40 keys. If two updates read the same document, the later
    // save would drop the other's key and the count would fall short.
    EXPECT_EQ(service.load().otherKeys.size(), 40u);
}

TEST(SettingsServiceTest, TheStateDocumentIsNotTouched) {
    ScopedAppDataDir appData;
    StateService states(std::make_shared<MemoryCredentialStore>());
    // Saving once makes sure there is a state file to compare with.
    states.save(states.load());
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that the second open reads the file again from its start.
    file.close();
    SettingsService settings;
    LauncherSettings off;
    off.keepPreviousVersion = false;
    settings.save(off);
    // Without an argument the service uses the data folder, the same one that holds the state. The
    // two are compared as paths, so a different separator on Windows does not matter.
    EXPECT_EQ(fs::path(settings.settingsPath()), fs::path(appData.baseDir()) / "settings.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(settings.load().keepPreviousVersion);
}

// The limit is the one in force: empty means no limit, even if the document holds a value.
struct LimitCase {
    const char* name;
    const char* document;
    std::optional<std::int64_t> limit;
    std::string unit;
};

class DownloadLimitReadTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DownloadLimitReadTest, TheSpeedLimitIsReadLeniently) {
    TempDir dir;
    dir.write("settings.json", GetParam().document);
    const LauncherSettings settings = SettingsService(dir.path()).load();
    EXPECT_EQ(settings.downloadRateLimit(), GetParam().limit);
    EXPECT_EQ(settings.downloadSpeedLimitUnit, GetParam().unit);
}

// The value is in bytes per second whatever the unit says: 256000 with "KB/s" stays 256,000. Zero
// does not mean unlimited but gives the default of 1,000,000, and the text "yes" does not switch
// the limit on.
INSTANTIATE_TEST_SUITE_P(
    Documents, DownloadLimitReadTest,
    ::testing::Values(
        LimitCase{"OffByDefault", "{}", std::nullopt, "MB/s"},
        LimitCase{
            "On",
            R"({"limitDownloadSpeed": true, "downloadSpeedLimit": 256000, "downloadSpeedLimitUnit": "KB/s"})",
            256'000, "KB/s"},
        LimitCase{"OffKeepsTheValue",
                  R"({"limitDownloadSpeed": false, "downloadSpeedLimit": 256000})", std::nullopt,
                  "MB/s"},
        LimitCase{"OnWithTheDefaultValue", R"({"limitDownloadSpeed": true})", 1'000'000, "MB/s"},
        LimitCase{"ZeroTakesTheDefault", R"({"limitDownloadSpeed": true, "downloadSpeedLimit": 0})",
                  1'000'000, "MB/s"},
        LimitCase{"TextTakesTheDefault",
                  R"({"limitDownloadSpeed": "yes", "downloadSpeedLimit": "5M"})", std::nullopt,
                  "MB/s"},
        LimitCase{"AnotherUnitTakesTheDefault", R"({"downloadSpeedLimitUnit": "GB/s"})",
                  std::nullopt, "MB/s"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A limit once set is written with its unit; the defaults write nothing of it.
TEST(SettingsServiceTest, ASpeedLimitIsWrittenOnceSet) {
    TempDir dir;
    SettingsService service(dir.path());
    LauncherSettings settings;
    settings.limitDownloadSpeed = true;
    settings.downloadSpeedLimit = 8'000'000;
    service.save(settings);
    EXPECT_EQ(dir.read("settings.json"),
              "{\n  \"keepPreviousVersion\": true,\n  \"checkIntervalHours\": 6,\n"
              "  \"installUpdatesAutomatically\": false,\n  \"limitDownloadSpeed\": true,\n"
              "  \"downloadSpeedLimit\": 8000000,\n  \"downloadSpeedLimitUnit\": \"MB/s\"\n}\n");
    EXPECT_EQ(service.load(), settings);
}

}  // namespace
