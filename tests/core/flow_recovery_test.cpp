// What the launcher repairs at start after a killed flow, and what it never touches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/flow_recovery.h"
#include "services/state_service.h"
#include "support/folder_tree.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

class FlowRecoveryTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};

    std::string root() const { return appData.baseDir() + "/apps"; }

    void SetUp() override {
        const AppState state = states.load();
        InstalledApps apps;
        for (const std::string id : {"demo", "tool", "gone"}) {
            InstalledAppEntry entry;
            entry.installed = id != "gone";
            entry.version = "1";
            entry.installDir = root() + "/" + id;
            apps = apps.with(id, entry);
        }
        states.save(state.copyWith(std::nullopt, std::nullopt, apps));
    }

    void file(const std::string& relative, const std::string& content = "x") const {
        const fs::path path = root() + "/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
};

TEST_F(FlowRecoveryTest, BringsBackAMissingAppFolderAndDeletesOnlyItsOwnLeftovers) {
    // demo: killed between moving the old folder aside and moving the new one in.
    file("demo_old_1700000000000/v.txt", "old");
    file("demo_update_1700000000001/v.txt", "new");
    file("demo_update_1700000000001_tmp_1700000000002/part.txt");
    // tool: present, with the leftovers of an unpacking and of a finished replacement.
    file("tool/v.txt", "current");
    file("tool_tmp_1700000000003/part.txt");
    file("tool_old_1700000000004_1/v.txt", "older");
    // gone: uninstalled since; its old copy is not brought back.
    file("gone_old_1700000000007/v.txt", "old");
    // Not ours: other names, other stamps, an unknown app, a link.
    file("demo_old_backup/keep.txt");
    file("demo_tmp_12a/keep.txt");
    file("other_tmp_1700000000005/keep.txt");
    file("notes/keep.txt");
    file("elsewhere/keep.txt");
    makeFolderSymlink(root() + "/elsewhere", root() + "/tool_old_1700000000006");
    ASSERT_TRUE(isSymlink(root() + "/tool_old_1700000000006"));
    std::ofstream(appData.baseDir() + "/state.json.4242-0.tmp") << "{";
    std::ofstream(appData.baseDir() + "/state.json.q7Xz2k") << "{";  // an older version's
    std::ofstream(appData.baseDir() + "/state.json.backup") << "the user's copy";
    std::ofstream(appData.baseDir() + "/state.json.bad") << "kept aside for the user";

    const FlowRecovery::Outcome outcome = FlowRecovery::recoverAtStart(states);

    EXPECT_EQ(outcome.restored, std::vector<std::string>{root() + "/demo"});
    EXPECT_TRUE(isSymlink(root() + "/tool_old_1700000000006"));
    fs::remove(root() + "/tool_old_1700000000006");
    EXPECT_EQ(folderTree(root()), (Tree{{"demo/", ""},
                                        {"demo/v.txt", "old"},
                                        {"demo_old_backup/", ""},
                                        {"demo_old_backup/keep.txt", "x"},
                                        {"demo_tmp_12a/", ""},
                                        {"demo_tmp_12a/keep.txt", "x"},
                                        {"elsewhere/", ""},
                                        {"elsewhere/keep.txt", "x"},
                                        {"notes/", ""},
                                        {"notes/keep.txt", "x"},
                                        {"other_tmp_1700000000005/", ""},
                                        {"other_tmp_1700000000005/keep.txt", "x"},
                                        {"tool/", ""},
                                        {"tool/v.txt", "current"}}));
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/state.json.4242-0.tmp"));
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/state.json.q7Xz2k"));
    EXPECT_TRUE(fs::exists(appData.baseDir() + "/state.json.backup"));
    EXPECT_TRUE(fs::exists(appData.baseDir() + "/state.json.bad"));
}

// A swap whose record is left: the state decides which folder is the installed one.
TEST_F(FlowRecoveryTest, ASwapCutShortKeepsTheFolderThatTheStateNames) {
    file("demo/v.txt", "new");
    file("demo_old_1700000000000/v.txt", "old");
    std::ofstream(root() + "/demo.swap") << "2";  // the state was not saved: it names 1
    file("tool/v.txt", "new");
    file("tool_old_1700000000000/v.txt", "old");
    std::ofstream(root() + "/tool.swap") << "1";  // saved: the state names the new version

    FlowRecovery::recoverAtStart(states);

    EXPECT_EQ(folderTree(root()),
              (Tree{{"demo/", ""}, {"demo/v.txt", "old"}, {"tool/", ""}, {"tool/v.txt", "new"}}));
}

}  // namespace
