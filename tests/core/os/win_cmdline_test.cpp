/*
 * Checks the text built for starting a program on Windows, both directly and through cmd.exe for a
 * batch file. The two routes need different quoting: the first follows the rules by which a
 * program splits its command line, the second must also keep the interpreter from expanding
 * percent signs. Tables pin down exact results, while the broader tests feed generated arguments
 * through a reader that models the Windows side and expect the same arguments back.
 */
#include "os/win_cmdline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/awkward_arguments.h"
#include "support/windows_command_reading.h"

struct QuoteCase {
    std::string argument;
    std::string quoted;
};

// GoogleTest finds this function through the parameter's type and prints its text for a failing
// case, where it would otherwise dump the struct's bytes.
void PrintTo(const QuoteCase& c, std::ostream* out) { *out << "argument \"" << c.argument << '"'; }

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, QuotesByTheRuntimeRules) {
    EXPECT_EQ(win_cmdline::quoteArgument(GetParam().argument), GetParam().quoted);
}

// Backslashes double only in front of a quote. "C:\Program Files\" needs quotes for its space, so
// its last backslash is doubled to keep the closing quote a delimiter; "C:\dir\" needs none and
// stays as it is. In a\"b the backslash becomes two and a third escapes the quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgumentTest,
    ::testing::Values(QuoteCase{"abc", "abc"}, QuoteCase{"", "\"\""}, QuoteCase{"a b", "\"a b\""},
                      QuoteCase{"a\tb", "\"a\tb\""}, QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                      QuoteCase{"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
                      QuoteCase{"C:\\dir\\", "C:\\dir\\"}, QuoteCase{"a\\\\b", "a\\\\b"},
                      QuoteCase{"a\\\"b", "\"a\\\\\\\"b\""}, QuoteCase{"\"", "\"\\\"\""},
                      QuoteCase{"&calc", "&calc"}));

TEST(WinCmdlineTest, EveryArgumentSurvivesTheWindowsSplit) {
    std::vector<std::string> arguments = awkwardArguments();
    // Every string of up to six characters from the ones that matter to the rules.
    const std::string alphabet = "a \\\"\t";
    for (int length = 1; length <= 6; ++length) {
        std::vector<int> digits(length, 0);
        while (true) {
            std::string argument;
            for (int d : digits) argument += alphabet[d];
            arguments.push_back(argument);
            int position = 0;
            // Counts like an odometer: a digit that reaches 5 goes back to 0 and carries into the
            // next. When the carry runs past the last digit, all strings of this length are done,
            // 5 for length 1 up to 15,625 for length 6.
            while (position < length && ++digits[position] == static_cast<int>(alphabet.size())) {
                digits[position++] = 0;
            }
            if (position == length) break;
        }
    }
    const std::string line = win_cmdline::commandLine("C:\\Apps\\x.exe", arguments);
    ASSERT_EQ(line.rfind("\"C:\\Apps\\x.exe\" ", 0), 0u);
    // The first quote followed by a space closes the program name, so the arguments start two
    // characters after it.
    EXPECT_EQ(splitLikeWindows(line.substr(line.find("\" ") + 2)), arguments);
}

TEST(WinCmdlineTest, CommandLineQuotesTheProgramAlways) {
    EXPECT_EQ(win_cmdline::commandLine("python", {"C:\\my app\\main.py", "-v"}),
              "\"python\" \"C:\\my app\\main.py\" -v");
    EXPECT_EQ(win_cmdline::commandLine("C:\\Program Files\\A\\a.exe", {}),
              "\"C:\\Program Files\\A\\a.exe\"");
}

TEST(WinCmdlineTest, CommandLineRefusesWhatCannotBeWritten) {
    EXPECT_THROW(win_cmdline::commandLine("", {}), std::invalid_argument);
    EXPECT_THROW(win_cmdline::commandLine("a\"b.exe", {}), std::invalid_argument);
    // The explicit length of 3 keeps the null character in the string; without it the text would
    // end after "x".
    EXPECT_THROW(win_cmdline::commandLine("a.exe", {std::string("x\0y", 3)}),
                 std::invalid_argument);
}

class QuoteForCmdTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteForCmdTest, QuotesForTheInterpreter) {
    EXPECT_EQ(win_cmdline::quoteForCmd(GetParam().argument), GetParam().quoted);
}

// Here even plain text gets quotes, and a trailing backslash is not doubled. Each percent sign
// becomes %%cd:~,%, so 100% turns into "100%%cd:~,%".
INSTANTIATE_TEST_SUITE_P(Cases, QuoteForCmdTest,
                         ::testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"a b", "\"a b\""},
                                           QuoteCase{"C:\\dir\\", "\"C:\\dir\\\""},
                                           QuoteCase{"&|<>^()!,;=", "\"&|<>^()!,;=\""},
                                           QuoteCase{"%PATH%", "\"%%cd:~,%PATH%%cd:~,%\""},
                                           QuoteCase{"100%", "\"100%%cd:~,%\""}));

TEST(WinCmdlineTest, QuoteForCmdRefusesWhatTheInterpreterCannotTakeSafely) {
    for (const std::string& bad : {std::string("\"q\""), std::string("a\"b"), std::string("a\rb"),
                                   std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(win_cmdline::quoteForCmd(bad), std::invalid_argument);
        EXPECT_THROW(win_cmdline::batchCommandLine("cmd.exe", "u.bat", {"ok", bad}),
                     std::invalid_argument);
        EXPECT_THROW(win_cmdline::batchCommandLine("cmd.exe", bad, {}), std::invalid_argument);
    }
}

// With /s, cmd.exe strips the first and last quote after /c, so the whole command carries an extra
// outer pair. /e:on provides the substring syntax that the percent replacement relies on, and
// /v:off keeps exclamation marks literal.
TEST(WinCmdlineTest, BatchCommandLineShape) {
    EXPECT_EQ(
        win_cmdline::batchCommandLine("C:\\Windows\\system32\\cmd.exe", "C:\\u & x\\updater.bat",
                                      {"C:\\App", "", "1.4.0+12&calc", "50%"}),
        "\"C:\\Windows\\system32\\cmd.exe\" /d /e:on /v:off /s /c "
        "\"\"C:\\u & x\\updater.bat\" \"C:\\App\" \"\" \"1.4.0+12&calc\" "
        "\"50%%cd:~,%\"\"");
}

TEST(WinCmdlineTest, NoVariableCanFormInAnArgument) {
    std::vector<std::string> arguments = {"%PATH%", "%%",      "%%%",        "%cd:~,%",
                                          "%~1",    "a%b%c%d", "%NOPE%PATH%"};
    // The fixed seed gives the same 2000 strings on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string alphabet = "%aZ:~, ";
    for (int n = 0; n < 2000; ++n) {
        std::string argument;
        for (int k = static_cast<int>(random() % 12); k > 0; --k) {
            argument += alphabet[random() % alphabet.size()];
        }
        arguments.push_back(argument);
    }
    for (const std::string& argument : arguments) {
        std::string formed;
        EXPECT_EQ(expandPercents(win_cmdline::quoteForCmd(argument), &formed), '"' + argument + '"')
            << argument << " formed the variable " << formed;
    }
}
