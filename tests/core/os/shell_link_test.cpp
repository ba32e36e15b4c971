/*
 * Checks the file name a Windows shortcut gets from an app's name, with the app's id used where no
 * usable name is left, and the one string that holds the shortcut's arguments.
 */
#include <gtest/gtest.h>

#include "os/shell_link.h"

namespace {

struct NameCase {
    const char* name;
    std::string appName;
    std::string fileName;
};

class LinkFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LinkFileName, IsANameWindowsCanHold) {
    EXPECT_EQ(shell_link::fileNameFor(GetParam().appName, "the-id"), GetParam().fileName);
}

// A reserved or control character becomes one underscore, while outer blanks and trailing dots are
// cut. A device name stays reserved with an extension, so nul.txt falls back to the id too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFileName,
    ::testing::Values(NameCase{"Plain", "Hello Shell", "Hello Shell.lnk"},
                      NameCase{"NonAscii", "Grüße 日本", "Grüße 日本.lnk"},
                      NameCase{"Reserved", "a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j.lnk"},
                      NameCase{"Control", "tab\there", "tab_here.lnk"},
                      NameCase{"TrailingDots", "Tool...  ", "Tool.lnk"},
                      NameCase{"LeadingBlanks", "  Tool", "Tool.lnk"},
                      NameCase{"Empty", "", "the-id.lnk"},
                      NameCase{"OnlyDots", "...", "the-id.lnk"},
                      NameCase{"Device", "CON", "the-id.lnk"},
                      NameCase{"DeviceWithExtension", "nul.txt", "the-id.lnk"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(ShellLink, ArgumentsReadBackAsTheyWereGiven) {
    EXPECT_EQ(shell_link::argumentsText({}), "");
    EXPECT_EQ(shell_link::argumentsText({"--fast", "two words", "", "say \"hi\"", "C:\\dir\\"}),
              "--fast \"two words\" \"\" \"say \\\"hi\\\"\" C:\\dir\\");
}

}  // namespace
