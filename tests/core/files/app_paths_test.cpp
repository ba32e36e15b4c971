#include <gtest/gtest.h>

#include <filesystem>

#include "files/app_paths.h"
#include "support/temp_dir.h"

namespace {

// A launcher with "portable.txt" beside its executable keeps its data beside itself; any other
// keeps it in the per-user folder.
TEST(LauncherBaseDir, PortableOnlyWithAPortableFileBesideTheExecutable) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("plain"));
    std::filesystem::create_directories(dir.file("portable"));
    dir.write("portable/portable.txt", "");
    std::filesystem::create_directories(dir.file("folder-named-portable/portable.txt"));
    const std::string support = dir.file("support");

    EXPECT_EQ(app_paths::launcherBaseDirFor(dir.file("plain"), support),
              app_paths::join(support, "TovikLauncher"));
    EXPECT_EQ(app_paths::launcherBaseDirFor(dir.file("portable"), support),
              app_paths::join(dir.file("portable"), "data"));
    EXPECT_EQ(app_paths::launcherBaseDirFor(dir.file("folder-named-portable"), support),
              app_paths::join(support, "TovikLauncher"));
    // An unknown executable folder never looks into the current directory.
    EXPECT_EQ(app_paths::launcherBaseDirFor("", support), app_paths::join(support, "TovikLauncher"));
}

}  // namespace
