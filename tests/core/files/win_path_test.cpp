/*
 * Checks the rules for path strings with tables of inputs and expected results; no test touches a
 * file. One group covers rewriting and joining whole paths. The other covers names: an archive
 * entry either comes back as a relative path or is refused with InstallException, and a single
 * component is judged by whether it stays in its folder and whether Windows can hold it. Two tests
 * share one table of names, so the predicates and the exception text are held to the same reasons.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "files/win_path.h"

namespace {

// A ".." removes the segment before it and stays only where a relative path has nothing left to
// remove: "../../a/../x" loses "a" and keeps both leading steps. Directly below a root it is
// dropped, so "/../x" becomes "\x". "C:../x" keeps it, because that path starts from the current
// folder of the drive and not from its root.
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
    // The second argument sets only the separator of the result. Both kinds are still read in the
    // input, so "b" is a segment that ".." removes.
    EXPECT_EQ(win_path::normalize("a\\b/../c", '/'), "a/c");
}

TEST(WinPathTest, RootedAndAbsolute) {
    // Rooted is the wider term: "C:x" is rooted but, as checked below, not absolute. "1:x" is
    // neither, since a drive is a letter.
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
    // Left out on Windows, where a path with a single leading slash still depends on the current
    // drive.
    EXPECT_TRUE(win_path::isAbsolute("/home/x"));
#endif
}

// A separator is added only if the base does not end in one. An absolute second part replaces the
// base, and an empty part leaves the other as it is.
TEST(WinPathTest, Join) {
    EXPECT_EQ(win_path::join("C:\\apps", "demo"), "C:\\apps\\demo");
    EXPECT_EQ(win_path::join("C:\\apps\\", "demo"), "C:\\apps\\demo");
    EXPECT_EQ(win_path::join("/apps/", "demo", '/'), "/apps/demo");
    EXPECT_EQ(win_path::join("/apps", "demo", '/'), "/apps/demo");
    EXPECT_EQ(win_path::join("C:\\apps", "D:\\other"), "D:\\other");
    EXPECT_EQ(win_path::join("", "demo"), "demo");
    EXPECT_EQ(win_path::join("base", ""), "base");
}

// Windows does not resolve "." or ".." or convert slashes behind the "\\?\" prefix, so the path is
// normalized before the prefix goes on: "C:\apps\.\x\..\demo" first becomes "C:\apps\demo". For a
// network share, "\\?\UNC\" takes the place of the two leading backslashes.
TEST(WinPathTest, ExtendedLengthPaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Users\\Zo\xC3\xAB\\apps", "\\\\?\\C:\\Users\\Zo\xC3\xAB\\apps"},
        {"c:/apps/demo/", "\\\\?\\c:\\apps\\demo"},
        {"C:\\apps\\.\\x\\..\\demo", "\\\\?\\C:\\apps\\demo"},
        {"C:\\", "\\\\?\\C:\\"},
        {"\\\\server\\share\\apps", "\\\\?\\UNC\\server\\share\\apps"},
        {"//server/share/a/../b", "\\\\?\\UNC\\server\\share\\b"},
        // Already in a device or verbatim form, relative, drive-relative, rooted: unchanged.
        {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"apps\\demo", "apps\\demo"},
        {"../demo", "../demo"},
        {"C:demo", "C:demo"},
        {"\\apps", "\\apps"},
        {"/home/user/apps", "/home/user/apps"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(win_path::extendedLengthPath(input), expected) << input;
    }
    // Long paths are what it is for: nothing is cut.
    const std::string deep = "C:\\" + std::string(300, 'x') + "\\" + std::string(300, 'y');
    // The input has 3 + 300 + 1 + 300 = 604 characters, well over the classic Windows limit of
    // 260.
    EXPECT_EQ(win_path::extendedLengthPath(deep), "\\\\?\\" + deep);
}

// Segments are judged whole: "..a" is no step to the parent, and "con0", "com10" and "nul_" are no
// device names. An empty name comes back empty, while "./" and "a/.." give ".".
TEST(WinPathTest, SafeEntryNamesComeBackRelative) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bin\\tool.exe", "bin/tool.exe"},
        {"a/../b.txt", "b.txt"},
        {"demo/", "demo"},
        {"./demo/./x", "demo/x"},
        {"a/..", "."},
        {"./", "."},
        {"", ""},
        {"..a/b", "..a/b"},
        {"conf/con0.txt", "conf/con0.txt"},
        {"com10/lpt.txt", "com10/lpt.txt"},
        {"auxiliary/nul_/prn-x.txt", "auxiliary/nul_/prn-x.txt"},
        {".hidden/a.b.c", ".hidden/a.b.c"},
        {"sp ace/ x", "sp ace/ x"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(win_path::safeEntryName(input, '/'), expected) << input;
    }
    EXPECT_EQ(win_path::safeEntryName("bin/tool.exe", '\\'), "bin\\tool.exe");
}

TEST(WinPathTest, UnsafeEntryNamesAreRefused) {
    // What counts is where the path ends up: "a/../../x" goes one level down and two up, so it
    // leaves the folder. The explicit length of 4 keeps the NUL inside the string; without it, the
    // first of these would be just "..".
    for (const std::string& name : std::vector<std::string>{
             "../x", "..\\x", "..", "a/../../x", "a\\..\\..\\x", "/x", "\\x", "C:/x", "C:x",
             "c:\\x", "\\\\server\\share\\x", "//server/share/x", "a:b", "dir/a:b", "x/:", "/",
             std::string("..\0x", 4), std::string("a/b\0", 4)}) {
        EXPECT_THROW(win_path::safeEntryName(name, '/'), InstallException) << name;
    }
}

TEST(WinPathTest, PlainNames) {
    for (const std::string plain :
         {"demo", "demo.zip", "a b", "..x", "Ünïcode", "console", "com10", "lpt", "nul_"}) {
        EXPECT_TRUE(win_path::isPlainName(plain)) << plain;
        EXPECT_TRUE(win_path::isContainedName(plain)) << plain;
    }
    // With a NUL the system would read "..", or a name other than the one checked.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:", "a:b", "/",
                                  std::string("..\0x", 4), std::string("app\0", 4)}) {
        EXPECT_FALSE(win_path::isPlainName(bad)) << bad;
        EXPECT_FALSE(win_path::isContainedName(bad)) << bad;
    }
    // Names that stay in their folder but that Windows would read as another one: plain no
    // more, still found when an older install has to be removed.
    for (const std::string& notPortable : std::vector<std::string>{"x..", "aux", "Nul.zip", "a?"}) {
        EXPECT_FALSE(win_path::isPlainName(notPortable)) << notPortable;
        EXPECT_TRUE(win_path::isContainedName(notPortable)) << notPortable;
    }
}

// One path component and why Windows cannot hold it; "" for a name it keeps as it is.
struct NameCase {
    std::string name;
    std::string problem;
};

// The reasons are compared word for word, also as part of the exception message, so a change to
// their wording has to be made here too.
std::vector<NameCase> windowsNameCases() {
    const std::string device = "a reserved device name on Windows";
    const std::string trailing = "a trailing dot or space";
    // A device name counts in upper or lower case and up to the first dot, ignoring spaces before
    // that dot: "nul.tar.gz" and "con .txt" are reserved, ".con" and "con0x" are not. The
    // superscript digits one, two and three count as port digits after COM or LPT; the acute
    // accent in the accepted "COM" case does not.
    std::vector<NameCase> cases = {
        {"readme.txt", ""},
        {"con0x", ""},
        {"comx", ""},
        {"com10", ""},
        {"lpt", ""},
        {"xcon", ""},
        {"con_.txt", ""},
        {".con", ""},
        {"a.b c", ""},
        {" leading", ""},
        {"Zo\xC3\xAB", ""},
        {"COM\xC2\xB4", ""},
        {"name.", trailing},
        {"name ", trailing},
        {"name. .", trailing},
        {"...", trailing},
        {"aux.txt", device},
        {"nul.tar.gz", device},
        {"CON", device},
        {"cOn", device},
        {"Prn.log", device},
        {"con .txt", device},
        {"CONIN$", device},
        {"conout$.x", device},
        {"COM\xC2\xB9", device},
        {"lpt\xC2\xB2.txt", device},
        {"COM\xC2\xB3", device},
        {"a<b", "the character <"},
        {"a>b", "the character >"},
        {"a\"b", "the character \""},
        {"a|b", "the character |"},
        {"a?b", "the character ?"},
        {"a*b", "the character *"},
        {"a:b", "the character :"},
        {"tab\there", "a control character"},
        {"line\nbreak", "a control character"},
        {"\x1F", "a control character"},
    };
    // The loop variable hides the reason text of the same name, so the reason is written out here.
    for (const std::string device : {"CON", "PRN", "AUX", "NUL"}) {
        cases.push_back({device, "a reserved device name on Windows"});
    }
    // Adds 20 cases, COM0 to COM9 and lpt0.dat to lpt9.dat; the digit 0 is reserved like the
    // others.
    for (char digit = '0'; digit <= '9'; ++digit) {
        cases.push_back({std::string("COM") + digit, device});
        cases.push_back({std::string("lpt") + digit + ".dat", device});
    }
    return cases;
}

TEST(WinPathTest, NamesWindowsCannotHold) {
    for (const NameCase& c : windowsNameCases()) {
        EXPECT_EQ(win_path::portableNameProblem(c.name), c.problem) << c.name;
        // For the names in this table, a name is plain exactly when no problem is reported.
        EXPECT_EQ(win_path::isPlainName(c.name), c.problem.empty()) << c.name;
    }
}

TEST(WinPathTest, EntriesWithNamesWindowsCannotHoldAreRefusedWithTheReason) {
    for (const NameCase& c : windowsNameCases()) {
        // Skips the accepted names and also "a:b", whose refusal is tested above without a look at
        // the message.
        if (c.problem.empty() || c.name.find(':') != std::string::npos) continue;
        // Places the name alone, last and as a folder: "aux.txt", "dir/aux.txt" and
        // "aux.txt/file.txt". The message quotes the whole entry but gives the reason for the one
        // bad segment.
        for (const std::string& entry : {c.name, "dir/" + c.name, c.name + "/file.txt"}) {
            try {
                win_path::safeEntryName(entry, '/');
                // Reached only if nothing was thrown; without this line an accepted name would
                // pass unnoticed.
                ADD_FAILURE() << "accepted: " << entry;
            } catch (const InstallException& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Archive entry has an unsafe name: " + entry + " (" + c.problem + ")");
            }
        }
    }
    // The segments count as Windows reads them, after "." and ".." are resolved.
    EXPECT_EQ(win_path::safeEntryName("nul/../a.txt", '/'), "a.txt");
    // The backslash separates segments even when '/' is the output separator, so "aux.dll" is
    // judged on its own.
    EXPECT_THROW(win_path::safeEntryName("bin\\aux.dll", '/'), InstallException);
}

}  // namespace
