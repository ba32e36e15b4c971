/*
 * Checks the text LauncherBuild::describe prints for a build filled in by hand, and that
 * LauncherBuild::current agrees with the version and platform macros and the built-in key. The
 * describe cases share one test body; the table gives it two flags and the complete expected text,
 * so a changed word, line order or final newline fails.
 */
#include "services/launcher_build.h"

#include <gtest/gtest.h>

#include <ostream>

#include "common/update_signature.h"

namespace {

struct DescribeCase {
    const char* name;
    bool selfUpdate;
    bool signedUpdates;
    const char* expected;
};

// GoogleTest finds this overload through the argument's namespace and then prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

class LauncherBuildDescribeTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(LauncherBuildDescribeTest, PrintsTheVersionAndHowTheLauncherIsUpdated) {
    const DescribeCase& c = GetParam();
    LauncherBuild build;
    build.version = "1.4.0";
    build.platform = "linux-x64";
    build.selfUpdate = c.selfUpdate;
    build.signedUpdates = c.signedUpdates;
    EXPECT_EQ(build.describe("tovik-launcher"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, LauncherBuildDescribeTest,
    testing::Values(
        DescribeCase{"SelfUpdatingAndSigned", true, true,
                     "tovik-launcher 1.4.0\nplatform: linux-x64\nself-update: on\n"
                     "signed updates: on\n"},
        DescribeCase{"SelfUpdatingUnsigned", true, false,
                     "tovik-launcher 1.4.0\nplatform: linux-x64\nself-update: on\n"
                     "signed updates: off\n"},
        DescribeCase{"UpdatedByThePackageManager", false, false,
                     "tovik-launcher 1.4.0\nplatform: linux-x64\n"
                     "self-update: off (updates are installed by the package manager)\n"
                     "signed updates: off\n"}),
    [](const testing::TestParamInfo<DescribeCase>& info) { return info.param.name; });

TEST(LauncherBuildCurrent, NamesThisBuildsVersionPlatformAndKey) {
    const LauncherBuild build = LauncherBuild::current();
    EXPECT_EQ(build.version, TOVIK_VERSION);
    EXPECT_EQ(build.platform, TOVIK_PLATFORM_ID);
    // Compared with the presence of a key, not with a fixed value, so the test holds in builds
    // with and without one.
    EXPECT_EQ(build.signedUpdates, UpdatePublicKey::builtIn().has_value());
}

}  // namespace
