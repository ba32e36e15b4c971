// An update by changes checks the disk space like a full update: on an install volume without
// room for the new version it stops before a byte is written, leaving the installed version.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "services/install_service.h"
#include "support/file_bytes.h"
#include "support/folder_tree.h"
#include "support/manifest_apps.h"
#include "support/thrown_text.h"
#include "support/tiny_filesystem.h"

namespace {

TEST(DeltaUpdateOnAFullDisk, IsRefusedBeforeAnythingIsWritten) {
    TinyFilesystem disk{8 * 1024 * 1024};
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    ManifestApps apps;
    const CatalogApp v1 =
        apps.publish("demo", "1.0", {{"same.bin", noise(400000, 1)}, {"v.txt", "1"}});
    const CatalogApp v2 =
        apps.publish("demo", "2.0", {{"same.bin", noise(400000, 1)}, {"v.txt", "2"}});
    InstallService(apps.states, std::nullopt).installApp(v1);
    const auto before = folderTree(apps.appDir("demo"));
    // The install folder of new versions is now the full disk.
    AppState state = apps.states.load();
    state.settings.installRootDir = disk.file("library");
    apps.states.save(state);
    std::filesystem::create_directories(disk.file("library"));
    disk.fill();
    apps.archives.resetCounts();

    const std::string error =
        thrownText([&] { InstallService(apps.states, std::nullopt).updateApp(v2); });
    EXPECT_THAT(error, ::testing::StartsWith("Not enough disk space: ")) << error;
    EXPECT_EQ(apps.archives.archiveBytesSent(), 0);
    EXPECT_TRUE(folderListing(disk.file("library")).empty());
    EXPECT_EQ(folderTree(apps.appDir("demo")), before);
    EXPECT_EQ(apps.states.load().installedApps.find("demo")->version, "1.0");
}

}  // namespace
