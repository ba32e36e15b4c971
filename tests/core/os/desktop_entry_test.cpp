/*
 * Checks the text of Linux desktop entries at three levels: single values and Exec arguments
 * against tables of expected text, a launcher against its exact file content, and launchers with
 * awkward names against the desktop-file-validate tool. An Exec argument passes through two
 * layers, its quoting and then the string escapes of any value, so expected strings hold doubled
 * backslashes on top of the C++ ones. The last level is skipped where the tool is not installed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

#include "os/desktop_entry.h"
#include "support/temp_dir.h"

namespace {

struct ExecCase {
    const char* name;
    std::string argument;
    // The argument as the Exec value holds it (after the value's escapes).
    std::string inFile;
};

class ExecArgument : public ::testing::TestWithParam<ExecCase> {};

// The program path needs no quotes, so the argument follows the first space. For say "hi", quoting
// puts a backslash before each inner quote and the value's escape doubles it: the file holds two
// backslashes before each of them.
TEST_P(ExecArgument, IsQuotedAndEscapedByTheFormatsRules) {
    EXPECT_EQ(desktop_entry::execValue("/opt/app", {GetParam().argument}),
              "/opt/app " + GetParam().inFile);
}

// An empty argument must become a pair of quotes, or it would vanish when the line is split.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecArgument,
    ::testing::Values(ExecCase{"Plain", "--fast", "--fast"}, ExecCase{"Empty", "", "\"\""},
                      ExecCase{"Space", "two words", "\"two words\""},
                      ExecCase{"DoubleQuote", "say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
                      ExecCase{"SingleQuote", "it's", "\"it's\""},
                      // A backslash is escaped for the quoting and again for the value: four.
                      ExecCase{"Backslash", "C:\\dir", "\"C:\\\\\\\\dir\""},
                      ExecCase{"Dollar", "$HOME", "\"\\\\$HOME\""},
                      ExecCase{"Backtick", "`id`", "\"\\\\`id\\\\`\""},
                      // A field code would be replaced by the desktop: doubled, even bare.
                      ExecCase{"Percent", "100%", "100%%"}, ExecCase{"FieldCode", "%f", "%%f"},
                      ExecCase{"Shell", "a;b|c&d", "\"a;b|c&d\""},
                      ExecCase{"Glob", "*.txt", "\"*.txt\""}, ExecCase{"Tilde", "~/x", "\"~/x\""},
                      ExecCase{"NonAscii", "Grüße", "Grüße"}),
    [](const ::testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.name); });

struct ValueCase {
    const char* name;
    std::string value;
    // Read by EntryValue only; the cases of ValidatedEntry leave it empty, since there the tool is
    // the judge.
    std::string inFile;
};

class EntryValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EntryValue, KeepsItsTextThroughTheStringEscapes) {
    EXPECT_EQ(desktop_entry::escapeValue(GetParam().value), GetParam().inFile);
}

// Only a space at the start becomes \s; the one inside Hello Shell stays. Quotes pass unchanged,
// as this layer does no quoting.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryValue,
    ::testing::Values(ValueCase{"Plain", "Hello Shell", "Hello Shell"},
                      ValueCase{"LeadingSpace", " Hello", "\\sHello"},
                      ValueCase{"Backslash", "a\\b", "a\\\\b"},
                      ValueCase{"LineEnd", "a\nb", "a\\nb"}, ValueCase{"Tab", "a\tb", "a\\tb"},
                      ValueCase{"Return", "a\rb", "a\\rb"},
                      ValueCase{"Quotes", "\"Tool\" 'X'", "\"Tool\" 'X'"},
                      ValueCase{"NonAscii", "Café Überall 日本", "Café Überall 日本"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(DesktopEntry, RefusesWhatTheFormatCannotHold) {
    // The literal is split because a hex escape takes every hex digit after it: in one piece,
    // \x01b would be the single character 0x1B.
    EXPECT_THROW(desktop_entry::escapeValue(std::string("a\x01"
                                                        "b")),
                 std::invalid_argument);
    // 0xC3 opens a two-byte UTF-8 sequence, and here the second byte is absent.
    EXPECT_THROW(desktop_entry::escapeValue("\xC3"), std::invalid_argument);
    // escapeValue writes a line end as \n, yet inside an argument the same character is refused.
    EXPECT_THROW(desktop_entry::quoteExecArgument("line\nend"), std::invalid_argument);
    EXPECT_THROW(desktop_entry::quoteExecArgument("\xFF"), std::invalid_argument);
    EXPECT_THROW(desktop_entry::execValue("", {}), std::invalid_argument);
}

TEST(DesktopEntry, HoldsTheKeysOfALauncher) {
    desktop_entry::Launcher launcher;
    launcher.name = "Hello Shell";
    launcher.program = "/home/u/apps/hello shell/run";
    launcher.arguments = {"--greet", "world"};
    launcher.workingDir = "/home/u/apps/hello shell";
    launcher.icon = "/home/u/apps/hello shell/icon.png";
    launcher.appId = "hello-shell";
    // The whole text is compared, so the order of the keys and the final line break count too. The
    // space puts quotes around the program in Exec, which is split into arguments; Path and Icon
    // hold theirs bare.
    EXPECT_EQ(desktop_entry::text(launcher),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Hello Shell\n"
              "Exec=\"/home/u/apps/hello shell/run\" --greet world\n"
              "Path=/home/u/apps/hello shell\n"
              "Icon=/home/u/apps/hello shell/icon.png\n"
              "Terminal=false\n"
              "X-Tovik-App-Id=hello-shell\n");
    // Without an icon the key is left out, not written with an empty value.
    launcher.icon.reset();
    EXPECT_EQ(desktop_entry::text(launcher).find("Icon="), std::string::npos);
}

// desktop-file-validate (desktop-file-utils) reads each entry as a desktop would.
class ValidatedEntry : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValidatedEntry, PassesDesktopFileValidate) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    TempDir dir;
    desktop_entry::Launcher launcher;
    launcher.name = GetParam().value;
    // The name under test also goes into the paths and an argument, so each case passes through
    // the plain escapes and the Exec quoting.
    launcher.program = dir.file("apps/" + GetParam().value + "/run");
    launcher.arguments = {GetParam().value, "--x=\"1 2\"", "50%", "C:\\y"};
    launcher.workingDir = dir.file("apps/" + GetParam().value);
    launcher.icon = dir.file("apps/" + GetParam().value + "/icon.png");
    launcher.appId = "some-app";
    dir.write("tovik-some-app.desktop", desktop_entry::text(launcher));
    QProcess process;
    process.start(validator, {QString::fromStdString(dir.file("tovik-some-app.desktop"))});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // The tool can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Names, ValidatedEntry,
                         ::testing::Values(ValueCase{"Plain", "Hello Shell", ""},
                                           ValueCase{"Quotes", "Say \"Hi\" it's", ""},
                                           ValueCase{"Symbols", "a;b $c `d` (e) & f", ""},
                                           ValueCase{"LeadingSpace", " Spaced", ""},
                                           ValueCase{"NonAscii", "Grüße Café 日本", ""}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
