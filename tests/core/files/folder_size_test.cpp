/*
 * Checks folderSize on real folders built under a temporary directory: the sum of nested file
 * sizes, an empty optional for a path that is no folder, and an exception once the token is
 * canceled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cancel_token.h"
#include "files/folder_size.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"

namespace {

void writeBytes(const std::string& path, std::size_t size) {
    // An ofstream does not create missing folders, so the parents have to exist before it opens
    // the file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(FolderSize, AddsUpTheFilesOfEveryFolderWithoutFollowingLinks) {
    TempDir dir;
    writeBytes(dir.file("app/a.bin"), 1000);
    writeBytes(dir.file("app/sub/deeper/b.bin"), 2345);
    std::filesystem::create_directories(dir.file("app/empty"));
    writeBytes(dir.file("elsewhere/big.bin"), 100000);
    makeFolderSymlink(dir.file("elsewhere"), dir.file("app/linked-folder"));
    makeFileSymlink(dir.file("elsewhere/big.bin"), dir.file("app/linked-file"));
    // 1000 + 2345 = 3345. Following either link would add the 100000 bytes of big.bin.
    EXPECT_EQ(folderSize(dir.file("app")), std::optional<std::int64_t>(3345));
    // An empty folder has the size 0, which differs from the empty optional.
    EXPECT_EQ(folderSize(dir.file("app/empty")), std::optional<std::int64_t>(0));
}

TEST(FolderSize, NoFolderHasNoSize) {
    TempDir dir;
    writeBytes(dir.file("file.bin"), 10);
    makeFileSymlink(dir.file("missing"), dir.file("dangling"));
    for (const std::string& path :
         {dir.file("missing"), dir.file("file.bin"), dir.file("dangling"), std::string()}) {
        EXPECT_EQ(folderSize(path), std::nullopt) << path;
    }
}

TEST(FolderSize, ACanceledTokenStopsTheWalk) {
    TempDir dir;
    writeBytes(dir.file("app/a.bin"), 10);
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(folderSize(dir.file("app"), &cancel), OperationCanceled);
}

}  // namespace
