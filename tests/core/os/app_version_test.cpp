/*
 * Checks that a version is cut at its first plus sign and that the running program reports
 * TOVIK_VERSION.
 */
#include "os/app_version.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(AppVersionTest, BuildMetadataIsCutAtTheFirstPlus) {
    // Only the plus matters: "1.0+a+b" gives "1.0", and spaces before it stay.
    const std::pair<std::string, std::string> cases[] = {
        {"1.4.0+12", "1.4.0"},
        {"1.4.0", "1.4.0"},
        {"", ""},
        {"+5", ""},
        {"1.0+a+b", "1.0"},
        {"v2.0.0-rc1+build.7", "v2.0.0-rc1"},
        {" 1.2 +x", " 1.2 "},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(stripBuildMetadata(version), expected) << version;
    }
}

TEST(AppVersionTest, RunningVersionIsTheConfiguredProjectVersion) {
    EXPECT_EQ(runningProductVersion(), std::optional<std::string>(TOVIK_VERSION));
}
