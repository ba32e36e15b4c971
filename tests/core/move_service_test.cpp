// Moving an installed app's folder to another install folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cancel_token.h"
#include "errors.h"
#include "services/move_service.h"
#include "services/previous_version.h"
#include "services/state_service.h"
#include "support/folder_tree.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "support/thrown_text.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Runs whole moves inside the test process and compares three things afterwards: the folder trees,
// the install folder in the stored state, and what is left over. One test follows a move to its
// end, the others cover refusals, a cancel halfway and a kept previous version. Each test starts
// from the tree below, installed by SetUp; a refused or canceled move must leave it and the state
// as they were. The tree holds an empty folder, so a copy that only carried files would be
// noticed.
const Tree kFiles{{"bin/", ""},
                  {"bin/app", std::string(3 * 1024 * 1024, 'a')},
                  {"data/", ""},
                  {"data/empty/", ""},
                  {"readme.txt", "x"}};

class MoveServiceTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TempDir elsewhere;

    // Both paths go through nativePath because they are compared as plain strings with stored
    // folders and error texts.
    std::string source() const { return nativePath(appData.baseDir() + "/apps/demo"); }
    std::string target() const { return nativePath(elsewhere.path() + "/library"); }

    void SetUp() override {
        for (const auto& [name, content] : kFiles) {
            const fs::path path = fs::path(source()) / name;
            if (name.back() == '/') {
                fs::create_directories(path);
            } else {
                // Makes each file's folder itself, so this loop does not depend on the folder
                // entries coming first.
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << content;
            }
        }
        const AppState state = states.load();
        InstalledAppEntry entry;
        entry.version = "1";
        entry.installDir = source();
        // Gives the entry a field the move has no reason to touch, to show later that switching
        // the folder keeps the rest.
        entry.args = {"--go"};
        states.save(
            state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("demo", entry)));
    }

    std::string installDir() { return states.load().installedApps.find("demo")->installDir; }
};

TEST_F(MoveServiceTest, CopiesChecksSwitchesTheStateAndDeletesTheSource) {
    std::vector<FlowProgress> reports;
    MoveService(states).moveApp("demo", target(), "Demo",
                                [&](const FlowProgress& report) { reports.push_back(report); });

    EXPECT_EQ(folderTree(target() + "/demo"), kFiles);
    // Five entries of the app plus "demo/" itself make six; a temporary copy left beside it would
    // raise the count.
    EXPECT_EQ(folderTree(target()).size(), kFiles.size() + 1);  // nothing but the app
    EXPECT_FALSE(fs::exists(source()));
    EXPECT_EQ(installDir(), nativePath(target() + "/demo"));
    EXPECT_EQ(states.load().installedApps.find("demo")->args, std::vector<std::string>{"--go"});
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/moves/demo.json"));
    // Bytes copied of the whole, then the check and the switch.
    ASSERT_FALSE(reports.empty());
    // 3 MiB of bin/app plus the one byte of readme.txt, 3145729 in all; folders add nothing.
    const std::int64_t total = 3 * 1024 * 1024 + 1;
    EXPECT_EQ(reports.front(), (FlowProgress{FlowPhase::Copying, 0, total}));
    // Searches all reports, since the number of reports during the copy is not fixed; only the
    // first and the last have a set place.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const FlowProgress& report) {
        return report.phase == FlowPhase::Copying && report.received == total;
    }));
    EXPECT_EQ(reports.back().phase, FlowPhase::Finishing);
}

TEST_F(MoveServiceTest, RefusesTheAppsOwnFolderAndItsSubFolders) {
    // The folder itself, an existing subfolder, and one that does not exist yet, which must be
    // recognized from its path alone.
    for (const std::string& into :
         {source(), source() + "/data", source() + "/data/empty/deeper"}) {
        SCOPED_TRACE(into);
        EXPECT_EQ(thrownText([&] { MoveService(states).moveApp("demo", into, "Demo"); }),
                  "Cannot move Demo into its own folder.");
        EXPECT_EQ(folderTree(source()), kFiles);
        EXPECT_EQ(installDir(), source());
    }
    // The refusal must come before the target folder is created, or the app would have gained a
    // folder.
    EXPECT_FALSE(fs::exists(source() + "/data/empty/deeper"));
}

TEST_F(MoveServiceTest, RefusesWhatIsNotThereOrWouldReplaceSomething) {
    // Someone else's folder already has the name the app would get; its file must survive
    // untouched.
    fs::create_directories(target() + "/demo");
    std::ofstream(target() + "/demo/theirs.txt") << "theirs";
    EXPECT_EQ(thrownText([&] { MoveService(states).moveApp("demo", target(), "Demo"); }),
              "Cannot move Demo: " + nativePath(target() + "/demo") + " already exists.");
    EXPECT_EQ(folderTree(target()), (Tree{{"demo/", ""}, {"demo/theirs.txt", "theirs"}}));
    // This message names the id "other", not the display name "Other".
    EXPECT_EQ(thrownText([&] { MoveService(states).moveApp("other", target(), "Other"); }),
              "App other is not installed; cannot move.");
    EXPECT_EQ(thrownText([&] {
                  // Here the destination would be the source itself, which gets its own message
                  // instead of "already exists".
                  MoveService(states).moveApp("demo", appData.baseDir() + "/apps", "Demo");
              }),
              "Demo is already in " + appData.baseDir() + "/apps.");
    EXPECT_EQ(folderTree(source()), kFiles);
    EXPECT_EQ(installDir(), source());
}

TEST_F(MoveServiceTest, CanceledBeforeTheSwitchLeavesNoCopy) {
    CancelToken cancel;
    MoveService service(states);
    // The hook runs within moveApp, so the cancel always falls in the middle of the copy, without
    // a second thread or any timing.
    service.setStepHook([&](MoveStep step) {
        if (step == MoveStep::PartlyCopied) cancel.cancel();
    });
    EXPECT_THROW(service.moveApp("demo", target(), "Demo", {}, &cancel), OperationCanceled);
    EXPECT_EQ(folderTree(source()), kFiles);
    EXPECT_EQ(installDir(), source());
    // An empty listing also rules out a partial copy under a temporary name.
    EXPECT_TRUE(folderListing(target()).empty());
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/moves/demo.json"));
}

TEST_F(MoveServiceTest, TheKeptPreviousVersionGoesWithTheOldFolder) {
    // Both paths are derived from the install folder, so after the move they would no longer match
    // the one in the state.
    fs::create_directories(previous_version::folderOf(source()));
    std::ofstream(previous_version::recordOf(source())) << R"({"entry": {"version": "0.9"}})";
    MoveService(states).moveApp("demo", target(), "Demo");
    // Checks the whole parent folder, so anything kept beside the app's old folder would show up
    // too.
    EXPECT_TRUE(folderListing(appData.baseDir() + "/apps").empty());
}

}  // namespace
