#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "files/win_path.h"

namespace {

TEST(WinPathTest, NormalizeFollowsTheWindowsRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b\\c", "a\\b\\c"},
        {"a//b/./c/", "a\\b\\c"},
        {"a/../b.txt", "b.txt"},
        {"a/b/../../c", "c"},
        {"../x", "..\\x"},
        {"a/../../x", "..\\x"},
        {"../../a/../x", "..\\..\\x"},
        {"./", "."},
        {"a/..", "."},
        {"", "."},
        {"/x/", "\\x"},
        {"/../x", "\\x"},
        {"C:/a/../b", "C:\\b"},
        {"C:x", "C:x"},
        {"C:../x", "C:..\\x"},
        {"\\\\server\\share\\a\\..\\x", "\\\\server\\share\\x"},
        {"//server/share", "\\\\server\\share"},
        {"a:b", "a:b"},
        {"...", "..."},
        // Relative stays relative: the segment that reads as a drive keeps a "." before it.
        {"./C:/x", ".\\C:\\x"},
        {"x/../c:", ".\\c:"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(win_path::normalize(input), expected) << input;
    }
    EXPECT_EQ(win_path::normalize("a\\b/../c", '/'), "a/c");
}

TEST(WinPathTest, RootedAndAbsolute) {
    for (const std::string rooted : {"/x", "\\x", "C:x", "c:/x", "\\\\server\\share", "C:"}) {
        EXPECT_TRUE(win_path::isRooted(rooted)) << rooted;
    }
    for (const std::string relative : {"x", "1:x", "a/b", "..\\x", ""}) {
        EXPECT_FALSE(win_path::isRooted(relative)) << relative;
    }
    EXPECT_TRUE(win_path::isAbsolute("C:\\x"));
    EXPECT_TRUE(win_path::isAbsolute("\\\\server\\share"));
    EXPECT_FALSE(win_path::isAbsolute("C:x"));
    EXPECT_FALSE(win_path::isAbsolute("x\\y"));
#ifndef _WIN32
    EXPECT_TRUE(win_path::isAbsolute("/home/x"));
#endif
}

TEST(WinPathTest, Join) {
    EXPECT_EQ(win_path::join("C:\\apps", "demo"), "C:\\apps\\demo");
    EXPECT_EQ(win_path::join("C:\\apps\\", "demo"), "C:\\apps\\demo");
    EXPECT_EQ(win_path::join("/apps/", "demo", '/'), "/apps/demo");
    EXPECT_EQ(win_path::join("/apps", "demo", '/'), "/apps/demo");
    EXPECT_EQ(win_path::join("C:\\apps", "D:\\other"), "D:\\other");
    EXPECT_EQ(win_path::join("", "demo"), "demo");
    EXPECT_EQ(win_path::join("base", ""), "base");
}

TEST(WinPathTest, SafeEntryNamesComeBackRelative) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bin\\tool.exe", "bin/tool.exe"},
        {"a/../b.txt", "b.txt"},
        {"demo/", "demo"},
        {"./demo/./x", "demo/x"},
        {"a/..", "."},
        {"./", "."},
        {"", ""},
        {"..a/b..", "..a/b.."},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(win_path::safeEntryName(input, '/'), expected) << input;
    }
    EXPECT_EQ(win_path::safeEntryName("bin/tool.exe", '\\'), "bin\\tool.exe");
}

TEST(WinPathTest, UnsafeEntryNamesAreRefused) {
    for (const std::string& name : std::vector<std::string>{
             "../x", "..\\x", "..", "a/../../x", "a\\..\\..\\x", "/x", "\\x", "C:/x", "C:x",
             "c:\\x", "\\\\server\\share\\x", "//server/share/x", "a:b", "dir/a:b", "x/:", "/",
             std::string("..\0x", 4), std::string("a/b\0", 4)}) {
        EXPECT_THROW(win_path::safeEntryName(name, '/'), InstallException) << name;
    }
}

TEST(WinPathTest, PlainNames) {
    for (const std::string plain : {"demo", "demo.zip", "a b", "..x", "x..", "Ünïcode"}) {
        EXPECT_TRUE(win_path::isPlainName(plain)) << plain;
    }
    // With a NUL the system would read "..", or a name other than the one checked.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:", "a:b", "/",
                                  std::string("..\0x", 4), std::string("app\0", 4)}) {
        EXPECT_FALSE(win_path::isPlainName(bad)) << bad;
    }
}

}  // namespace
