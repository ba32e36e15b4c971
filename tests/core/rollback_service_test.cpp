// Keeping the version an update replaced, rolling back to it, and deleting it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/sha256.h"
#include "models/catalog.h"
#include "services/flow_recovery.h"
#include "services/install_service.h"
#include "services/previous_version.h"
#include "services/rollback_service.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/folder_tree.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/thrown_text.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// The members are built in the order they are declared and destroyed in reverse, so the temporary
// data folder is there before the StateService and outlives it, the server and the work folder.
// Keep appData first.
class RollbackTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TestServer server;
    TempDir work;

    // The server's address goes into the saved state, not just into a local copy, because the
    // services under test load the state themselves. GoogleTest runs this before each test body,
    // once the members exist.
    void SetUp() override {
        AppState state = states.load();
        state.settings.apiBaseUrl = server.baseUrl();
        states.save(state);
    }

    // The path is in native form because tests compare it as plain text with the installDir of the
    // saved entry.
    std::string appDir() const { return nativePath(appData.baseDir() + "/apps/demo"); }

    // Version `version` of "demo", holding `files`, started as `args` say.
    CatalogApp served(const std::string& version, const Tree& files,
                      const std::vector<std::string>& args, const std::string& type) {
        // The version is part of the asset name, so 1.0 and 2.0 have their own archive and route
        // and serving the later one leaves the earlier one alone.
        const std::string assetName = "demo-" + version + ".zip";
        const std::string path = work.file("served/" + assetName);
        fs::create_directories(work.file("served"));
        {
            // The inner scope destroys the builder before the archive is registered and hashed. If
            // it lived on, the checksum could be taken from a zip that is not finished yet.
            ArchiveBuilder builder(path, ArchiveBuilder::Format::Zip);
            for (const auto& [name, content] : files) builder.file(name, content);
        }
        server.on("GET", "/files/" + assetName, TestResponse::file(path));
        // The launch values carry the version, so an entry shows which version it came from: 1.0
        // gives the working folder "w1.0" and the entry "main-1.0". The executable is "run" for
        // each version.
        Json json = {
            {"id", "demo"},
            {"name", "Demo"},
            {"latest", {{"version", version}}},
            {"install", {{"workingDir", "w" + version}, {"args", args}, {"executable", "run"}}},
            {"launch", {{"type", type}, {"entry", "main-" + version}}},
            {"asset",
             {{"name", assetName},
              {"downloadUrl", server.url("/files/" + assetName)},
              {"sha256", Sha256::ofFile(path)}}},
        };
        return CatalogApp::fromJson(json);
    }

    // The two versions share v.txt with different text and each has a file of its own. A tree that
    // mixes them, or lacks a file, therefore compares unequal. The arguments and the launch type
    // differ too, so a mixed-up entry shows as well.
    void installThenUpdate() {
        InstallService(states, std::nullopt)
            .installApp(
                served("1.0", {{"v.txt", "one"}, {"only-1.txt", "1"}}, {"--one"}, "executable"));
        InstallService(states, std::nullopt)
            .updateApp(served("2.0", {{"v.txt", "two"}, {"only-2.txt", "2"}}, {"--two"}, "python"));
    }

    // Loads before it saves, so only this one setting changes. It has to run before the update it
    // is meant to affect.
    void setKeepPrevious(bool keep) {
        SettingsService settings(appData.baseDir());
        LauncherSettings value = settings.load();
        value.keepPreviousVersion = keep;
        settings.save(value);
    }
};

TEST_F(RollbackTest, AnUpdateKeepsTheReplacedVersionWithItsEntry) {
    installThenUpdate();

    const std::optional<previous_version::Kept> kept =
        RollbackService::previousVersionOf(states.load(), "demo");
    // An assertion, not an expectation: the lines below dereference the optional, so the test must
    // stop here if it is empty.
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->entry.version, "1.0");
    EXPECT_EQ(kept->entry.args, std::vector<std::string>{"--one"});
    // Whole trees are compared, so a file left over from the other version fails the test just as
    // a missing one does.
    EXPECT_EQ(folderTree(kept->folder), (Tree{{"v.txt", "one"}, {"only-1.txt", "1"}}));
    EXPECT_EQ(folderTree(appDir()), (Tree{{"v.txt", "two"}, {"only-2.txt", "2"}}));
    // state.json keeps its own form: nothing of the kept version is in it.
    EXPECT_EQ(readBytes(appData.stateFile()).find("previous"), std::string::npos);
}

TEST_F(RollbackTest, RollBackRestoresTheOldFilesAndLaunchSettings) {
    installThenUpdate();
    // The entry is copied within this statement, because the state that load returns is a
    // temporary and a pointer from find may not outlive it. It has to be read before the roll
    // back, which replaces the entry.
    const InstalledAppEntry updated = *states.load().installedApps.find("demo");

    RollbackService(states).rollbackApp("demo", "Demo");

    EXPECT_EQ(folderTree(appDir()), (Tree{{"v.txt", "one"}, {"only-1.txt", "1"}}));
    const InstalledAppEntry entry = *states.load().installedApps.find("demo");
    EXPECT_EQ(entry.version, "1.0");
    // Type and entry both go back to 1.0's values; version 2.0 was served as "python" with
    // "main-2.0".
    EXPECT_EQ(entry.launch, (CatalogLaunch{"executable", "main-1.0"}));
    EXPECT_EQ(entry.args, std::vector<std::string>{"--one"});
    EXPECT_EQ(entry.workingDir, std::optional<std::string>("w1.0"));
    EXPECT_EQ(entry.executable, std::optional<std::string>("run"));
    EXPECT_EQ(entry.installDir, appDir());
    EXPECT_EQ(entry.installedAt, updated.installedAt);
    // Nothing is kept any more, and nothing else is left beside the app.
    EXPECT_FALSE(RollbackService::previousVersionOf(states.load(), "demo").has_value());
    // Only the names matter here, so the folder flag of the listing is dropped. The exact set also
    // catches a leftover under a name the test does not foresee.
    std::set<std::string> names;
    for (const auto& [name, isFolder] : folderListing(appData.baseDir() + "/apps")) {
        names.insert(name);
    }
    EXPECT_EQ(names, std::set<std::string>{"demo"});
    // A roll back is no swap: 2.0 is not kept in turn, so a second one has nothing to go back to
    // and throws. The message uses the display name given by the caller, not the id.
    EXPECT_EQ(thrownText([&] { RollbackService(states).rollbackApp("demo", "Demo"); }),
              "No previous version of Demo is kept.");
}

TEST_F(RollbackTest, WithTheSettingOffAnUpdateKeepsNothing) {
    InstallService(states, std::nullopt)
        .installApp(served("1.0", {{"v.txt", "one"}}, {"--one"}, "executable"));
    InstallService(states, std::nullopt)
        .updateApp(served("2.0", {{"v.txt", "two"}}, {"--two"}, "executable"));
    // The setting is still at its default here, so 1.0 is kept. Without this check the test could
    // not tell that the next update removes a kept version from one that was never there.
    ASSERT_TRUE(fs::exists(previous_version::folderOf(appDir())));
    setKeepPrevious(false);

    // With the setting off this update has two things to do: not keep 2.0, and delete the 1.0 kept
    // earlier.
    InstallService(states, std::nullopt)
        .updateApp(served("3.0", {{"v.txt", "three"}}, {"--three"}, "executable"));

    EXPECT_FALSE(RollbackService::previousVersionOf(states.load(), "demo").has_value());
    EXPECT_EQ(folderListing(appData.baseDir() + "/apps"),
              (std::map<std::string, bool>{{"demo", true}}));
}

// Goes from 1.0 to 2.0 to 3.0. The kept version is the one replaced last, 2.0, and its tree holds
// nothing of 1.0.
TEST_F(RollbackTest, OnlyOneVersionIsKept) {
    installThenUpdate();
    InstallService(states, std::nullopt)
        .updateApp(served("3.0", {{"v.txt", "three"}}, {"--three"}, "executable"));

    const auto kept = RollbackService::previousVersionOf(states.load(), "demo");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->entry.version, "2.0");
    EXPECT_EQ(folderTree(kept->folder), (Tree{{"v.txt", "two"}, {"only-2.txt", "2"}}));
    EXPECT_EQ(folderListing(appData.baseDir() + "/apps").size(), 3u);  // demo, .previous, record
}

TEST_F(RollbackTest, UninstallRemovesTheKeptVersion) {
    installThenUpdate();
    InstallService(states, std::nullopt).uninstallApp("demo");
    // An empty listing means that the app folder, the kept folder and its record are all gone.
    EXPECT_TRUE(folderListing(appData.baseDir() + "/apps").empty());
}

TEST_F(RollbackTest, TheKeptVersionCanBeRemoved) {
    installThenUpdate();
    RollbackService(states).removePreviousVersion("demo");
    EXPECT_FALSE(RollbackService::previousVersionOf(states.load(), "demo").has_value());
    EXPECT_EQ(folderListing(appData.baseDir() + "/apps"),
              (std::map<std::string, bool>{{"demo", true}}));
    EXPECT_EQ(folderTree(appDir()), (Tree{{"v.txt", "two"}, {"only-2.txt", "2"}}));
}

// A roll back killed after the kept folder was moved in but before the state was saved: the
// newer version (which the state names) comes back, and the older one is kept again.
TEST_F(RollbackTest, ARollBackCutShortBeforeItsSaveIsUndoneAndKeepsTheOldVersion) {
    installThenUpdate();
    const std::string kept = previous_version::folderOf(appDir());
    const std::string aside = appDir() + "_old_1700000000000";
    // The order matters: the app folder has to move aside before the kept one can take its name,
    // since a rename onto a folder with files in it fails.
    fs::rename(appDir(), aside);
    fs::rename(kept, appDir());
    // The state still names 2.0, as no save follows. The marker beside the app holds the version
    // just moved in, and the record of the kept version stays where the update put it.
    std::ofstream(appDir() + ".swap") << "1.0";

    FlowRecovery::recoverAtStart(states);

    EXPECT_EQ(folderTree(appDir()), (Tree{{"v.txt", "two"}, {"only-2.txt", "2"}}));
    const auto found = RollbackService::previousVersionOf(states.load(), "demo");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(folderTree(found->folder), (Tree{{"v.txt", "one"}, {"only-1.txt", "1"}}));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(appDir() + ".swap"));
}

// What a kill can leave of a kept version while it is kept, rolled back or deleted: half of it
// is none, and the next start deletes that half.
struct HalfKept {
    const char* name;
    bool folder;
    const char* record;  // null: no record
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of HalfKept.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const HalfKept& half, std::ostream* out) { *out << half.name; }

// RollbackTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class HalfKeptTest : public RollbackTest, public ::testing::WithParamInterface<HalfKept> {};

TEST_P(HalfKeptTest, IsDeletedAtTheNextStart) {
    InstallService(states, std::nullopt)
        .installApp(served("1.0", {{"v.txt", "one"}}, {"--one"}, "executable"));
    // The file sits in a subfolder, so the cleanup has to delete the folder with all its content.
    if (GetParam().folder) {
        fs::create_directories(previous_version::folderOf(appDir()) + "/part");
        std::ofstream(previous_version::folderOf(appDir()) + "/part/x") << "x";
    }
    if (GetParam().record) std::ofstream(previous_version::recordOf(appDir())) << GetParam().record;
    // Checked before recovery runs: a half must not be offered for a roll back even while it is
    // still on disk.
    EXPECT_FALSE(RollbackService::previousVersionOf(states.load(), "demo").has_value());

    FlowRecovery::recoverAtStart(states);

    EXPECT_EQ(folderListing(appData.baseDir() + "/apps"),
              (std::map<std::string, bool>{{"demo", true}}));
    EXPECT_EQ(folderTree(appDir()), (Tree{{"v.txt", "one"}}));
}

TEST_F(RollbackTest, ACutShortWriteOfTheRecordIsDeletedAtTheNextStart) {
    installThenUpdate();
    // Both names start with the record's name, but only the one shaped like a temporary file may
    // go. Recovery that matched the prefix alone would delete the user's file too, or even the
    // intact record.
    std::ofstream(previous_version::recordOf(appDir()) + ".4242-0.tmp") << "{";
    std::ofstream(previous_version::recordOf(appDir()) + ".mine") << "the user's";
    FlowRecovery::recoverAtStart(states);
    EXPECT_FALSE(fs::exists(previous_version::recordOf(appDir()) + ".4242-0.tmp"));
    EXPECT_TRUE(fs::exists(previous_version::recordOf(appDir()) + ".mine"));
    EXPECT_TRUE(RollbackService::previousVersionOf(states.load(), "demo").has_value());
}

// The second record is valid JSON and fails only for want of its folder; the third breaks off
// inside a key. The names become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Kills, HalfKeptTest,
    ::testing::Values(HalfKept{"FolderWithoutRecord", true, nullptr},
                      HalfKept{"RecordWithoutFolder", false, R"({"entry": {"version": "0.9"}})"},
                      HalfKept{"FolderWithACutShortRecord", true, R"({"entry": {"vers)"}),
    [](const ::testing::TestParamInfo<HalfKept>& info) { return std::string(info.param.name); });

}  // namespace
