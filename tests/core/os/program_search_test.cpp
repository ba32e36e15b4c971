/*
 * Checks how a program name and a semicolon-separated folder list lead to the one file to start. A
 * single parameterized body runs a table of names, lists and expected answers. The test for
 * existing files is passed in as a callable that looks in a fixed set of strings, so the cases
 * need neither a disk nor Windows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/program_search.h"

namespace {

struct SearchCase {
    const char* name;
    std::string program;
    std::string path;
    // No value means the search found nothing.
    std::optional<std::string> expected;
};

// The files that exist, on a made-up Windows machine.
const std::set<std::string> kFiles = {
    "C:\\Python312\\python.exe", "D:\\Tools\\python.exe", "C:\\Program Files\\Tool\\tool.exe",
    "C:\\bin\\script.cmd",       "C:\\bin\\python",       "//server/share/bin\\remote.exe",
};

class ProgramSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ProgramSearchTest, FindsTheFileWindowsShouldStart) {
    const SearchCase& c = GetParam();
    // The lookup compares exact strings, so a searched folder and file name must be joined with a
    // backslash, even after a folder written with forward slashes.
    const auto isFile = [](const std::string& path) { return kFiles.count(path) > 0; };
    EXPECT_EQ(program_search::windowsProgramFile(c.program, c.path, isFile), c.expected);
}

// C:\bin holds a "python" without extension, which the search must skip in favour of python.exe in
// the next folder. The last three programs are not in kFiles, so getting them back shows that a
// name with a folder or drive part is not looked up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramSearchTest,
    ::testing::Values(SearchCase{"FirstFolderOnPathThatHoldsIt", "python",
                                 "C:\\none;D:\\Tools;C:\\Python312", "D:\\Tools\\python.exe"},
                      SearchCase{"ExeIsAddedToANameWithoutExtension", "python",
                                 "C:\\bin;C:\\Python312", "C:\\Python312\\python.exe"},
                      SearchCase{"ANameWithAnExtensionIsTakenAsItIs", "script.cmd", "C:\\bin",
                                 "C:\\bin\\script.cmd"},
                      SearchCase{"QuotedFoldersAndTrailingSeparators", "tool",
                                 "\"C:\\Program Files\\Tool\\\";C:\\Python312",
                                 "C:\\Program Files\\Tool\\tool.exe"},
                      SearchCase{"SharesAndForwardSlashes", "remote", "//server/share/bin",
                                 "//server/share/bin\\remote.exe"},
                      SearchCase{"EmptyAndRelativeFoldersArePassedOver", "python",
                                 ";.;.\\;Tools;C:Python312;D:\\Tools", "D:\\Tools\\python.exe"},
                      SearchCase{"NotOnPath", "python", "C:\\none;.", std::nullopt},
                      SearchCase{"NoPath", "python", "", std::nullopt},
                      SearchCase{"AnEmptyName", "", "C:\\Python312", std::nullopt},
                      SearchCase{"APathIsTakenAsItStands", "C:\\apps\\demo\\demo.exe",
                                 "C:\\Python312", "C:\\apps\\demo\\demo.exe"},
                      SearchCase{"ARelativePathIsTakenAsItStands", "bin\\tool.exe",
                                 "C:\\Program Files\\Tool", "bin\\tool.exe"},
                      SearchCase{"ADriveRelativePathIsTakenAsItStands", "C:tool.exe",
                                 "C:\\Program Files\\Tool", "C:tool.exe"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

}  // namespace
