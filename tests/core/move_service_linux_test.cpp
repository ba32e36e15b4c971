// A move killed at each of its steps, then repaired as at the next start; a move to a full
// file system. Linux: the kills fork a child that stops itself with SIGKILL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/flow_recovery.h"
#include "services/move_service.h"
#include "services/state_service.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/thrown_text.h"
#include "support/tiny_filesystem.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Kills a forked child right after a chosen step of a move, runs the start-up recovery in the
// parent on what the child left on disk, and checks that the app is whole in exactly one place.
// The fixture writes the tree below and enters it in the state before the move; the same tree is
// then the expected result. A second suite moves to a small file system filled to the brim and
// expects a refusal that changes nothing. Keys ending in a slash are folders, the others files
// with their content.
const Tree kFiles{
    {"bin/", ""},        {"bin/app", std::string(2 * 1024 * 1024 + 7, 'a')}, {"lib/", ""},
    {"lib/one.so", "1"}, {"lib/two.so", std::string(1024 * 1024, 'b')},      {"readme.txt", "x"}};

class MoveFixture {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TempDir elsewhere;

    std::string source() const { return appData.baseDir() + "/apps/demo"; }
    std::string target() const { return elsewhere.path() + "/library"; }

    void installDemo() {
        // The map iterates in key order, so "bin/" comes before "bin/app" and each folder exists
        // before its files are opened; no parent is created for a file here.
        for (const auto& [name, content] : kFiles) {
            const fs::path path = fs::path(source()) / name;
            if (name.back() == '/') {
                fs::create_directories(path);
            } else {
                std::ofstream(path, std::ios::binary) << content;
            }
        }
        const AppState state = states.load();
        InstalledAppEntry entry;
        entry.version = "1";
        entry.installDir = source();
        states.save(
            state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("demo", entry)));
    }

    // Calls load() again each time, so the parent sees what the child saved before it died. "demo"
    // must be in the state, as the result of find is dereferenced.
    std::string installDir() { return states.load().installedApps.find("demo")->installDir; }
};

struct KillCase {
    const char* name;
    MoveStep killedAfter;
    bool endsAtTarget;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class MoveKilledTest : public MoveFixture, public ::testing::TestWithParam<KillCase> {
protected:
    // Runs before the fork, so child and parent start from the same installed app.
    void SetUp() override { installDemo(); }
};

TEST_P(MoveKilledTest, RecoveryLeavesTheAppWholeInOnePlace) {
    const KillCase& c = GetParam();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        MoveService service(states);
        // SIGKILL cannot be caught, so no handler or destructor of the child tidies up: the disk
        // stays as it was at that step.
        service.setStepHook([&](MoveStep step) {
            if (step == c.killedAfter) ::kill(::getpid(), SIGKILL);
        });
        // An exception leaving this block would unwind into the child's copy of the test runner,
        // which would carry on as a second process.
        try {
            service.moveApp("demo", target(), "Demo");
        } catch (...) {
        }
        ::_exit(3);  // not killed: the step never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A hook that never fired ends the child with exit code 3, which fails here instead of passing
    // as a completed recovery.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    FlowRecovery::recoverAtStart(states);

    const std::string home = c.endsAtTarget ? target() + "/demo" : source();
    const std::string other = c.endsAtTarget ? source() : target() + "/demo";
    EXPECT_EQ(installDir(), home);
    EXPECT_EQ(folderTree(home), kFiles);
    EXPECT_FALSE(fs::exists(other));
    // Nothing else is left: no temporary copy, no record.
    Tree expectedTarget;
    // "bin/app" is expected as "demo/bin/app". Otherwise the map stays empty: even a copy that
    // already had its final name must be gone.
    if (c.endsAtTarget) {
        expectedTarget = {{"demo/", ""}};
        for (const auto& [name, content] : kFiles) expectedTarget["demo/" + name] = content;
    }
    EXPECT_EQ(folderTree(target()), expectedTarget);
    EXPECT_TRUE(folderListing(appData.baseDir() + "/moves").empty());
    EXPECT_EQ(folderListing(appData.baseDir() + "/apps"),
              (c.endsAtTarget ? std::map<std::string, bool>{}
                              : std::map<std::string, bool>{{"demo", true}}));

    // And the app can be moved again from where it is.
    const std::string next = elsewhere.path() + "/next";
    MoveService(states).moveApp("demo", next, "Demo");
    EXPECT_EQ(folderTree(next + "/demo"), kFiles);
}

// The result flips at Switched: before it the state still names the source, from then on the
// target.
INSTANTIATE_TEST_SUITE_P(
    EachStep, MoveKilledTest,
    ::testing::Values(KillCase{"AfterTheRecordWasWritten", MoveStep::RecordWritten, false},
                      KillCase{"WhileCopying", MoveStep::PartlyCopied, false},
                      KillCase{"AfterTheCopy", MoveStep::Copied, false},
                      KillCase{"AfterTheCheck", MoveStep::Verified, false},
                      KillCase{"AfterTheCopyGotItsName", MoveStep::MovedIn, false},
                      KillCase{"AfterTheStateSwitched", MoveStep::Switched, true},
                      KillCase{"AfterTheSourceWasDeleted", MoveStep::SourceDeleted, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

class MoveToFullDiskTest : public MoveFixture, public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
        installDemo();
    }
    // The app's files take about 3 MiB, so they would fit if the disk were empty; fill() is what
    // makes the move fail.
    TinyFilesystem disk{8 * 1024 * 1024};
};

TEST_F(MoveToFullDiskTest, IsRefusedBeforeAnythingIsCopied) {
    // Created before fill(), while there is still room for a folder.
    fs::create_directories(disk.file("library"));
    disk.fill();
    const std::string error =
        thrownText([&] { MoveService(states).moveApp("demo", disk.file("library"), "Demo"); });
    EXPECT_THAT(error, ::testing::StartsWith("Not enough disk space: "));
    EXPECT_THAT(error, ::testing::HasSubstr(" available on " + disk.file("library") + "."));
    EXPECT_TRUE(folderListing(disk.file("library")).empty());
    // No record either, so the refusal comes before the first step that a recovery would have to
    // undo.
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/moves/demo.json"));
    EXPECT_EQ(folderTree(source()), kFiles);
    EXPECT_EQ(installDir(), source());
}

}  // namespace
