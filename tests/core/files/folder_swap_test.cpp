/*
 * Checks how FolderSwap replaces folders by comparing snapshots of the folder tree. Moving aside
 * frees the place of an old folder, moving in fills it, and a commit makes the result final. A
 * swap that is destroyed without a commit undoes its moves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "errors.h"
#include "files/folder_swap.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace {

using Tree = std::map<std::string, std::string>;

class FolderSwapTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        dir.write("root/app/old.txt", "old");
        dir.write("root/new/new.txt", "new");
    }
    std::string path(const std::string& relative) const { return dir.file(relative); }
};

TEST_F(FolderSwapTest, ReplaceLeavesOnlyTheNewFolder) {
    FolderSwap::replace(path("root/new"), path("root/app"));
    EXPECT_EQ(folderTree(path("root")), (Tree{{"app/", ""}, {"app/new.txt", "new"}}));
}

TEST_F(FolderSwapTest, ReplaceWithoutAnOldFolder) {
    FolderSwap::replace(path("root/new"), path("root/fresh"));
    EXPECT_EQ(folderTree(path("root/fresh")), (Tree{{"new.txt", "new"}}));
}

TEST_F(FolderSwapTest, AFailedMoveBringsTheOldFolderBack) {
    const Tree before = folderTree(path("root"));
    // The source does not exist, so the move in fails. The equal snapshots show that app is back
    // with old.txt.
    EXPECT_THROW(FolderSwap::replace(path("root/missing"), path("root/app")), FileSystemError);
    EXPECT_EQ(folderTree(path("root")), before);
}

TEST_F(FolderSwapTest, EveryMoveIsUndoneWithoutCommit) {
    dir.write("elsewhere/app2/other.txt", "other");
    const Tree before = folderTree(path(""));
    {
        // The inner scope destroys the swap before the last comparison, because that is when the
        // undo happens.
        FolderSwap swap;
        swap.moveAside(path("root/app"));
        swap.moveAside(path("elsewhere/app2"));
        swap.moveIn(path("root/new"), path("root/app"));
        // Proves that the moves did change the disk; otherwise the equality below would show
        // nothing.
        EXPECT_NE(folderTree(path("")), before);
    }
    EXPECT_EQ(folderTree(path("")), before);
}

TEST_F(FolderSwapTest, CommitDeletesWhatWasMovedAside) {
    dir.write("elsewhere/app2/other.txt", "other");
    FolderSwap swap;
    swap.moveAside(path("root/app"));
    swap.moveAside(path("elsewhere/app2"));
    // A path that does not exist is accepted and leaves no trace in the result.
    swap.moveAside(path("root/not-there"));
    swap.moveIn(path("root/new"), path("root/app"));
    swap.commit();
    EXPECT_EQ(
        folderTree(path("")),
        (Tree{{"elsewhere/", ""}, {"root/", ""}, {"root/app/", ""}, {"root/app/new.txt", "new"}}));
}

}  // namespace
