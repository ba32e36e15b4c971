#include "services/launcher_version.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

#include "support/temp_dir.h"

namespace {

struct VersionOrder {
    std::string a;
    std::string b;
    int expected;
};

class CompareVersionsTest : public testing::TestWithParam<VersionOrder> {};

TEST_P(CompareVersionsTest, OrdersAsExpectedBothWays) {
    const VersionOrder& c = GetParam();
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareVersionsTest,
                         testing::Values(
                             // Numeric: a leading "v", blanks, missing pieces count as 0.
                             VersionOrder{"v1.2", "1.2.0", 0}, VersionOrder{" V2 ", "2", 0},
                             VersionOrder{"1.0", "1.0.0.0", 0}, VersionOrder{"1.10", "1.9", 1},
                             VersionOrder{"2.0", "1.99.99", 1}, VersionOrder{"1.2.3", "1.2.4", -1},
                             VersionOrder{"1. 2 .3", "1.2.3", 0}, VersionOrder{"01.002", "1.2", 0},
                             // Signs and hexadecimal pieces.
                             VersionOrder{"1.-1", "1.0", -1}, VersionOrder{"1.+5", "1.5", 0},
                             VersionOrder{"0x10", "16", 0}, VersionOrder{"1.0XfF", "1.255", 0},
                             VersionOrder{"-0x10", "-16", 0}, VersionOrder{"0x1f.1", "31.2", -1},
                             // The 64-bit range, both ends.
                             VersionOrder{"9223372036854775807", "9223372036854775806", 1},
                             VersionOrder{"-9223372036854775808", "-9223372036854775807", -1},
                             VersionOrder{"0x7fffffffffffffff", "9223372036854775807", 0},
                             // Out of range: text ordering ("9..." > "1...").
                             VersionOrder{"9223372036854775808", "10000000000000000000", 1},
                             VersionOrder{"0x8000000000000000", "1", -1},
                             // Not numeric, so compared as lower-cased text.
                             VersionOrder{"1.2.3", "1.2.3-beta", -1},
                             VersionOrder{"1.2-3", "1.2", 1}, VersionOrder{"…", "1.0.0", 1},
                             VersionOrder{"1.0.0", "", 1}, VersionOrder{"", "", 0},
                             VersionOrder{"1..2", "1.0.2", -1}, VersionOrder{".1", "0.1", -1},
                             VersionOrder{"1.", "1.0", -1}, VersionOrder{"0x", "0", 1},
                             VersionOrder{"1.0-RC", "1.0-rc", 0}, VersionOrder{"vv1", "v1", 1},
                             VersionOrder{"1.a", "1.B", -1}, VersionOrder{"+", "0", -1}));

class CurrentVersionTest : public testing::Test {
protected:
    std::string version(ProductVersionLookup lookup = [] { return std::optional<std::string>(); }) {
        return getCurrentVersion(dir.path(), lookup);
    }
    static ProductVersionLookup product(std::string value) {
        return [value] { return std::optional<std::string>(value); };
    }

    TempDir dir;
};

TEST_F(CurrentVersionTest, PreferredFileIsTrimmed) {
    dir.write("data/launcher.version", "  \t1.4.2\r\n");
    dir.write("launcher.version", "0.9.0");
    EXPECT_EQ(version(product("7.0.0")), "1.4.2");
    EXPECT_EQ(dir.read("launcher.version"), "0.9.0");  // not touched when the preferred one gives
}

TEST_F(CurrentVersionTest, LegacyFileIsUsedAndMovedWhenThePreferredGivesNothing) {
    for (const char* preferred : std::initializer_list<const char*>{"", " \n", nullptr}) {
        SCOPED_TRACE(preferred ? preferred : "(no preferred file)");
        TempDir fresh;
        if (preferred) fresh.write("data/launcher.version", preferred);
        fresh.write("launcher.version", "\n1.4.1 \n");
        EXPECT_EQ(getCurrentVersion(fresh.path(), product("7.0.0")), "1.4.1");
        EXPECT_EQ(fresh.read("data/launcher.version"), "1.4.1");
        EXPECT_FALSE(fresh.exists("launcher.version"));
        // The next lookup stops at the preferred file.
        EXPECT_EQ(getCurrentVersion(fresh.path(), product("7.0.0")), "1.4.1");
    }
}

TEST_F(CurrentVersionTest, AFailedMoveStillGivesTheLegacyVersion) {
    // A file named "data" blocks the folder: the move ends silently.
    dir.write("data", "not a folder");
    dir.write("launcher.version", "1.4.1");
    EXPECT_EQ(version(product("7.0.0")), "1.4.1");
    EXPECT_TRUE(dir.exists("launcher.version"));
    EXPECT_EQ(dir.read("data"), "not a folder");
}

TEST_F(CurrentVersionTest, AnUnreadablePreferredFileSkipsTheLegacyFile) {
    // A folder where the preferred file should be cannot be read as a file.
    dir.write("data/launcher.version/inner", "x");
    dir.write("launcher.version", "1.4.1");
    EXPECT_EQ(version(product("7.0.0")), "7.0.0");
    EXPECT_TRUE(dir.exists("launcher.version"));
}

TEST_F(CurrentVersionTest, InvalidUtf8CountsAsUnreadable) {
    dir.write("data/launcher.version", "1.\xff\xfe");
    EXPECT_EQ(version(product("7.0.0")), "7.0.0");
}

TEST_F(CurrentVersionTest, ProductVersionThenLastResort) {
    EXPECT_EQ(version(product("1.4.0")), "1.4.0");
    // Used as the platform gives it, even empty.
    EXPECT_EQ(version(product("")), "");
    EXPECT_EQ(version(product(" 2.0 ")), " 2.0 ");
    EXPECT_EQ(version(), "0.0.0");
    EXPECT_EQ(version([]() -> std::optional<std::string> { throw std::runtime_error("x"); }),
              "0.0.0");
}

TEST_F(CurrentVersionTest, EmptyFilesFallBackToTheProductVersion) {
    dir.write("data/launcher.version", "  ");
    dir.write("launcher.version", "\n");
    EXPECT_EQ(version(product("1.4.0")), "1.4.0");
    EXPECT_TRUE(dir.exists("launcher.version"));
}

TEST(RunningLauncherVersionTest, WithoutVersionFilesIsTheBuildVersion) {
    // The test executable's folder holds no version file.
    EXPECT_EQ(getCurrentVersion(), TOVIK_VERSION);
}

}  // namespace
