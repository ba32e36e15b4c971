/*
 * Tests the ordering of version texts, the check for what counts as one, and the lookup of the
 * current version. Ordering runs over a shared table, first pair by pair and then across triples.
 * The lookup tests put files into a temporary folder, pass a product version callback and see
 * which source wins: data/launcher.version, then launcher.version, then the callback, then
 * "0.0.0".
 */
#include "services/launcher_version.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>
#include <vector>

#include "services/client_update_service.h"
#include "support/temp_dir.h"
#include "support/version_order_cases.h"

namespace {

class CompareVersionsTest : public testing::TestWithParam<VersionOrderCase> {};

TEST_P(CompareVersionsTest, OrdersAsExpectedBothWays) {
    const VersionOrderCase& c = GetParam();
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    // The swapped call must give the exact negative: if a against b is -1, b against a has to be
    // 1, not just some positive number.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    EXPECT_EQ(compareVersions(c.a, c.a), 0) << c.a;
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareVersionsTest, testing::ValuesIn(versionOrderCases()),
                         [](const testing::TestParamInfo<VersionOrderCase>& info) {
                             return info.param.name;
                         });

TEST(CompareVersionsOrder, IsTransitiveOverEveryTextOfTheTable) {
    std::vector<std::string> texts;
    for (const VersionOrderCase& c : versionOrderCases()) {
        texts.push_back(c.a);
        texts.push_back(c.b);
    }
    const std::size_t n = texts.size();
    // Results are kept in an n by n matrix, so the triple loop below only reads numbers and
    // compareVersions runs n * n times, not n * n * n.
    std::vector<std::vector<int>> order(n, std::vector<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) order[i][j] = compareVersions(texts[i], texts[j]);
    }
    // x <= y and y <= z give x <= z, and equal to equal stays equal.
    for (std::size_t x = 0; x < n; ++x) {
        for (std::size_t y = 0; y < n; ++y) {
            // A triple says something only when x <= y and y <= z both hold; the others are
            // skipped.
            if (order[x][y] > 0) continue;
            for (std::size_t z = 0; z < n; ++z) {
                if (order[y][z] > 0) continue;
                EXPECT_LE(order[x][z], 0)
                    << '"' << texts[x] << "\" \"" << texts[y] << "\" \"" << texts[z] << '"';
                if (order[x][y] == 0 && order[y][z] == 0) {
                    EXPECT_EQ(order[x][z], 0) << '"' << texts[x] << "\" \"" << texts[z] << '"';
                }
            }
        }
    }
}

TEST(CompareVersionsOrder, TellsVersionsFromText) {
    for (const char* version : {"1", "v1.2.3", "1.0.0-rc.1+build.5", "0x10.-1", "1.2-3"}) {
        EXPECT_TRUE(isVersionText(version)) << version;
    }
    // Refused here: empty text, a plain word, an empty part between dots, a "-" or "+" with
    // nothing after it, an underscore in the suffix and a character outside ASCII.
    for (const char* text : {"", "latest", "1..2", "1.0-", "1.0+", "1.0-r_c", "\u2026"}) {
        EXPECT_FALSE(isVersionText(text)) << text;
    }
}

class CurrentVersionTest : public testing::Test {
protected:
    // The default lookup gives no product version, so version() without an argument can reach the
    // last resort.
    std::string version(ProductVersionLookup lookup = [] { return std::optional<std::string>(); }) {
        return getCurrentVersion(dir.path(), lookup);
    }
    static ProductVersionLookup product(std::string value) {
        // The value is captured by copy because the callback outlives this function's parameter.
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
    // nullptr means the file is not written at all; a missing, an empty and a blank preferred file
    // must behave alike.
    for (const char* preferred : std::initializer_list<const char*>{"", " \n", nullptr}) {
        SCOPED_TRACE(preferred ? preferred : "(no preferred file)");
        // Each round needs its own folder, since the round before leaves a filled preferred file
        // behind.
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
    // Unreadable is not the same as empty: the lookup goes straight to the product version and
    // leaves the legacy file where it is.
    EXPECT_EQ(version(product("7.0.0")), "7.0.0");
    EXPECT_TRUE(dir.exists("launcher.version"));
}

TEST_F(CurrentVersionTest, InvalidUtf8CountsAsUnreadable) {
    // The bytes FF and FE never occur in valid UTF-8, so the file exists but its text cannot be
    // decoded.
    dir.write("data/launcher.version", "1.\xff\xfe");
    EXPECT_EQ(version(product("7.0.0")), "7.0.0");
}

TEST_F(CurrentVersionTest, ProductVersionThenLastResort) {
    EXPECT_EQ(version(product("1.4.0")), "1.4.0");
    // Used as the platform gives it, even empty.
    EXPECT_EQ(version(product("")), "");
    EXPECT_EQ(version(product(" 2.0 ")), " 2.0 ");
    EXPECT_EQ(version(), "0.0.0");
    // A lookup that throws counts as one that gives nothing; the exception does not reach the
    // caller.
    EXPECT_EQ(version([]() -> std::optional<std::string> { throw std::runtime_error("x"); }),
              "0.0.0");
}

TEST_F(CurrentVersionTest, EmptyFilesFallBackToTheProductVersion) {
    dir.write("data/launcher.version", "  ");
    dir.write("launcher.version", "\n");
    EXPECT_EQ(version(product("1.4.0")), "1.4.0");
    // A legacy file that holds only white space gives no version, so it is not moved either.
    EXPECT_TRUE(dir.exists("launcher.version"));
}

TEST(RunningLauncherVersionTest, WithoutVersionFilesIsTheBuildVersion) {
    // The test executable's folder holds no version file.
    EXPECT_EQ(ClientUpdateService::runningVersion(), TOVIK_VERSION);
}

}  // namespace
