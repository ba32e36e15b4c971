/*
 * Checks the command-line parser from the outside: argument lists go into parseCliArguments, and
 * the returned CliParse is compared with a whole expected command or an exact error text. The
 * cases sit in tables, one parameterized suite for each kind of outcome, and small builders make
 * the expected commands. A successful parse carries a command and no error; a failed one carries
 * an error and no command. The rate and verbose suites check options that may stand before or
 * after the command word. The help text and the exit numbers are pinned too, since users and
 * scripts read them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_arguments.h"

namespace {

// Builds the expected command for the tables. A member that has no parameter here, such as folder,
// verbose or limitRate, keeps the default of CliCommand, so the comparison also notices a parser
// that sets something nobody asked for.
CliCommand command(CliCommandKind kind, std::vector<std::string> ids = {}, bool all = false,
                   bool json = false, std::optional<std::string> url = std::nullopt) {
    CliCommand made;
    made.kind = kind;
    made.ids = std::move(ids);
    made.all = all;
    made.json = json;
    made.url = std::move(url);
    return made;
}

// The folder is kept apart from the ids: for "move a b /mnt/apps" the expected ids are a and b,
// and the path appears in folder alone.
CliCommand moveCommand(std::vector<std::string> ids, bool all, std::string folder) {
    CliCommand made = command(CliCommandKind::Move, std::move(ids), all);
    made.folder = std::move(folder);
    return made;
}

// Takes the places as they should come out of the parser, not as they were typed: with neither
// --desktop nor --menu given, both flags are expected to be true.
CliCommand shortcutCommand(std::string id, bool desktop, bool menu, bool remove) {
    CliCommand made = command(CliCommandKind::Shortcut, {std::move(id)});
    made.desktop = desktop;
    made.menu = menu;
    made.remove = remove;
    return made;
}

// The name becomes the last part of the test's name in GoogleTest, so it must be unique within the
// table and hold only letters, digits and underscores.
struct GoodCase {
    const char* name;
    std::vector<std::string> arguments;
    CliCommand expected;
};

class CliArgumentsGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CliArgumentsGoodTest, ReadsTheCommand) {
    const CliParse parsed = parseCliArguments(GetParam().arguments);
    // An ASSERT, because the next line dereferences the optional; on a failure the parser's own
    // message is printed.
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    // Compares the whole command, so a new member of CliCommand is covered here once its equality
    // operator includes it.
    EXPECT_EQ(*parsed.command, GetParam().expected);
    EXPECT_EQ(parsed.error, "");
}

// Rules the table pins down: repeated ids collapse to their first place (a b a gives a, b);
// options may stand before or after the ids; --help after install wins over the missing ids. A
// shortcut with neither place means both places, while naming one leaves the other out. For move,
// the last argument that is not --all is the folder, so "move a b a /mnt/apps" gives ids a, b, and
// "move apps --all" still reads apps as the folder.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliArgumentsGoodTest,
    ::testing::Values(
        GoodCase{"Help", {"--help"}, command(CliCommandKind::Help)},
        GoodCase{"ShortHelp", {"-h"}, command(CliCommandKind::Help)},
        GoodCase{"HelpWord", {"help"}, command(CliCommandKind::Help)},
        GoodCase{"HelpOfACommand", {"install", "--help"}, command(CliCommandKind::Help)},
        GoodCase{"Version", {"--version"}, command(CliCommandKind::Version)},
        GoodCase{"List", {"list"}, command(CliCommandKind::List)},
        GoodCase{"ListJson", {"list", "--json"}, command(CliCommandKind::List, {}, false, true)},
        GoodCase{"ShortcutBothPlaces",
                 {"shortcut", "hello-shell"},
                 shortcutCommand("hello-shell", true, true, false)},
        GoodCase{"ShortcutOnTheDesktop",
                 {"shortcut", "--desktop", "hello-shell"},
                 shortcutCommand("hello-shell", true, false, false)},
        GoodCase{"ShortcutRemovedFromTheMenu",
                 {"shortcut", "hello-shell", "--menu", "--remove"},
                 shortcutCommand("hello-shell", false, true, true)},
        GoodCase{"ShortcutsRemoved",
                 {"shortcut", "--remove", "a"},
                 shortcutCommand("a", true, true, true)},
        GoodCase{"InstallOne",
                 {"install", "hello-shell"},
                 command(CliCommandKind::Install, {"hello-shell"})},
        GoodCase{"InstallSeveralEachOnce",
                 {"install", "a", "b", "a"},
                 command(CliCommandKind::Install, {"a", "b"})},
        GoodCase{"InstallNonAsciiId",
                 {"install", "caf\xc3\xa9"},
                 command(CliCommandKind::Install, {"caf\xc3\xa9"})},
        GoodCase{"UpdateIds", {"update", "a", "b"}, command(CliCommandKind::Update, {"a", "b"})},
        GoodCase{"UpdateAll", {"update", "--all"}, command(CliCommandKind::Update, {}, true)},
        GoodCase{"Uninstall", {"uninstall", "a"}, command(CliCommandKind::Uninstall, {"a"})},
        GoodCase{"Launch", {"launch", "a"}, command(CliCommandKind::Launch, {"a"})},
        GoodCase{"Rollback", {"rollback", "a"}, command(CliCommandKind::Rollback, {"a"})},
        GoodCase{"MoveIds",
                 {"move", "a", "b", "a", "/mnt/apps"},
                 moveCommand({"a", "b"}, false, "/mnt/apps")},
        GoodCase{"MoveAll", {"move", "--all", "apps"}, moveCommand({}, true, "apps")},
        GoodCase{"MoveAllLast", {"move", "apps", "--all"}, moveCommand({}, true, "apps")},
        GoodCase{"ServerShown", {"server"}, command(CliCommandKind::Server)},
        GoodCase{"ServerSet",
                 {"server", "http://127.0.0.1:8787"},
                 command(CliCommandKind::Server, {}, false, false, "http://127.0.0.1:8787")},
        GoodCase{
            "ServerReset", {"server", ""}, command(CliCommandKind::Server, {}, false, false, "")},
        GoodCase{"Login", {"login"}, command(CliCommandKind::Login)},
        GoodCase{"Logout", {"logout"}, command(CliCommandKind::Logout)}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// The error is the complete expected message, not a fragment, so rewording a message in the parser
// means changing its row here.
struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

class CliArgumentsUsageErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliArgumentsUsageErrorTest, SaysWhatIsWrong) {
    const CliParse parsed = parseCliArguments(GetParam().arguments);
    // EXPECT is enough here: nothing is dereferenced, and a wrongly accepted command still gets
    // its error text compared.
    EXPECT_FALSE(parsed.command.has_value());
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Some rows fix which mistake is reported first. "move a --force" ends in an option, so the folder
// is what is missing; "move --force a apps" has its folder, so the option is named. "move apps"
// uses up its only argument as the folder and then lacks ids. "--verbose" alone is taken out
// first, which leaves no command. List calls --all an unexpected argument, while install and
// update speak of an unknown option. Login refuses even --help, which other commands accept, and
// its message leaves out what was typed.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, CliArgumentsUsageErrorTest,
    ::testing::Values(
        BadCase{"Nothing", {}, "no command given"},
        BadCase{"UnknownCommand", {"instal", "a"}, "unknown command: instal"},
        BadCase{"UnknownOption", {"--loud"}, "unknown option: --loud"},
        BadCase{"VerboseAlone", {"--verbose"}, "no command given"},
        BadCase{"VersionWithArguments", {"--version", "x"}, "--version takes no arguments"},
        BadCase{"ListWithAnId", {"list", "a"}, "unexpected argument for list: a"},
        BadCase{"ListWithAnOption", {"list", "--all"}, "unexpected argument for list: --all"},
        BadCase{"InstallWithoutIds", {"install"}, "install needs at least one app id"},
        BadCase{
            "InstallWithAnOption", {"install", "a", "--all"}, "unknown option for install: --all"},
        BadCase{"InstallEmptyId", {"install", ""}, "install: an app id cannot be empty"},
        BadCase{"UninstallWithoutIds", {"uninstall"}, "uninstall needs at least one app id"},
        BadCase{"UpdateWithoutAnything", {"update"}, "update needs app ids or --all"},
        BadCase{
            "UpdateIdsAndAll", {"update", "a", "--all"}, "update takes app ids or --all, not both"},
        BadCase{"UpdateWithAnOption", {"update", "--force"}, "unknown option for update: --force"},
        BadCase{"LaunchWithoutAnId", {"launch"}, "launch needs exactly one app id"},
        BadCase{"LaunchTwo", {"launch", "a", "b"}, "launch needs exactly one app id"},
        BadCase{
            "ShortcutWithoutAnId", {"shortcut", "--desktop"}, "shortcut needs exactly one app id"},
        BadCase{"ShortcutTwo", {"shortcut", "a", "b"}, "shortcut needs exactly one app id"},
        BadCase{"ShortcutWithAnOption",
                {"shortcut", "a", "--start"},
                "unknown option for shortcut: --start"},
        BadCase{"ServerTwo", {"server", "a", "b"}, "server takes at most one URL"},
        BadCase{"RollbackWithoutAnId", {"rollback"}, "rollback needs exactly one app id"},
        BadCase{"RollbackTwo", {"rollback", "a", "b"}, "rollback needs exactly one app id"},
        BadCase{"MoveWithoutAnything", {"move"}, "move needs a folder to move the apps into"},
        BadCase{"MoveAllWithoutAFolder",
                {"move", "--all"},
                "move needs a folder to move the apps into"},
        BadCase{"MoveWithoutIds", {"move", "apps"}, "move needs app ids or --all"},
        BadCase{"MoveIdsAndAll",
                {"move", "a", "--all", "apps"},
                "move takes app ids or --all, not both"},
        BadCase{"MoveToAnOption",
                {"move", "a", "--force"},
                "move needs a folder to move the apps into"},
        BadCase{"MoveWithAnOption",
                {"move", "--force", "a", "apps"},
                "unknown option for move: --force"},
        BadCase{"ServerOption", {"server", "--reset"}, "unknown option for server: --reset"},
        BadCase{"LogoutWithArguments", {"logout", "now"}, "logout takes no arguments"},
        // The key never comes back in the message, whatever it looks like.
        BadCase{"LoginWithAKey",
                {"login", "tvk_secret"},
                "login takes no arguments: it reads the API key from standard input"},
        BadCase{"LoginWithAKeyThatLooksLikeHelp",
                {"login", "--help"},
                "login takes no arguments: it reads the API key from standard input"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Searches for fragments, so the layout around them may change, but the spelling of each synopsis
// may not. The last two literals are adjacent and join into a single fragment.
TEST(CliHelpTest, ListsEveryCommand) {
    const std::string help = cliHelpText();
    for (const char* name :
         {"list [--json]", "install ID...", "update ID... | --all", "uninstall ID...", "launch ID",
          "rollback ID", "move (ID... | --all) DIR", "shortcut ID [--desktop] [--menu] [--remove]",
          "server [URL]", "login", "logout", "--version", "--help",
          "Exit status: 0 success, 1 an operation "
          "failed, 2 a usage error"}) {
        // Goes on after a miss, so one run names every fragment that is absent.
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

// Scripts see these numbers, and the help text states them. Reordering the enumerators without
// explicit values would change them unnoticed, hence the casts to int.
TEST(CliExitTest, StatusesAreTheDocumentedNumbers) {
    EXPECT_EQ(static_cast<int>(CliExit::Success), 0);
    EXPECT_EQ(static_cast<int>(CliExit::Failed), 1);
    EXPECT_EQ(static_cast<int>(CliExit::Usage), 2);
}

}  // namespace

namespace {

// A row with an error text expects a refusal, and its limitRate is then not looked at. In the
// other rows nullopt means the option was not given, which differs from a given rate of 0.
struct RateCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::int64_t> limitRate;
    std::string error;
};

class CliLimitRateTest : public ::testing::TestWithParam<RateCase> {};

// --limit-rate stands before the command or among its arguments; the last one counts.
TEST_P(CliLimitRateTest, ReadsTheRateForOneCommand) {
    const CliParse parsed = parseCliArguments(GetParam().arguments);
    // The two kinds of row part here; the return keeps a refused parse away from the dereferences
    // below.
    if (!GetParam().error.empty()) {
        EXPECT_FALSE(parsed.command.has_value());
        EXPECT_EQ(parsed.error, GetParam().error);
        return;
    }
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    EXPECT_EQ(parsed.command->limitRate, GetParam().limitRate);
    EXPECT_EQ(parsed.command->kind, CliCommandKind::Install);
    // The successful rows all install a. If the option or its value stayed among the arguments,
    // the ids would come out as, say, a and 8M.
    EXPECT_EQ(parsed.command->ids, std::vector<std::string>{"a"});
}

// The suffixes are decimal: 500K is 500,000 and 8M is 8,000,000, not multiples of 1024. The value
// may follow as its own argument or after an equals sign. With 1M before the command and 2M after
// it, 2,000,000 is kept. A word that is no rate is quoted in the error, while an option at the
// very end, with nothing after it, gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Rates, CliLimitRateTest,
    ::testing::Values(
        RateCase{"None", {"install", "a"}, std::nullopt, ""},
        RateCase{"KiloBeforeTheCommand", {"--limit-rate", "500K", "install", "a"}, 500'000, ""},
        RateCase{"MegaAfterTheIds", {"install", "a", "--limit-rate", "8M"}, 8'000'000, ""},
        RateCase{"WithEquals", {"--limit-rate=250000", "install", "a"}, 250'000, ""},
        RateCase{"ZeroIsNoLimit", {"--limit-rate", "0", "install", "a"}, 0, ""},
        RateCase{"TheLastCounts",
                 {"--limit-rate", "1M", "install", "a", "--limit-rate", "2M"},
                 2'000'000,
                 ""},
        RateCase{"Unreadable",
                 {"--limit-rate", "fast", "install", "a"},
                 std::nullopt,
                 "invalid rate for --limit-rate: fast (e.g. 500K, 8M, or 0 for none)"},
        RateCase{"Missing",
                 {"install", "a", "--limit-rate"},
                 std::nullopt,
                 "--limit-rate needs a rate (e.g. 500K, 8M)"}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Adds to the CliHelpTest suite begun above; GoogleTest allows that as long as the test's name
// differs.
TEST(CliHelpTest, NamesTheRateOption) {
    EXPECT_NE(cliHelpText().find("--limit-rate RATE"), std::string::npos);
}

}  // namespace

// Has no error member: each row must parse, and differs only in where --verbose stands.
struct VerboseCase {
    const char* name;
    std::vector<std::string> arguments;
    CliCommandKind kind;
    std::vector<std::string> ids;
};

class CliVerboseTest : public ::testing::TestWithParam<VerboseCase> {};

// --verbose is taken wherever it stands, and never becomes an app id.
TEST_P(CliVerboseTest, IsTakenOutOfTheCommand) {
    const CliParse parsed = parseCliArguments(GetParam().arguments);
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    EXPECT_TRUE(parsed.command->verbose);
    EXPECT_EQ(parsed.command->kind, GetParam().kind);
    EXPECT_EQ(parsed.command->ids, GetParam().ids);
}

// Login takes no arguments, so its row passes only if --verbose is removed before that rule is
// applied. The last row mixes both global options: from "--limit-rate 8M --verbose a" just a may
// remain as an id.
INSTANTIATE_TEST_SUITE_P(
    Places, CliVerboseTest,
    ::testing::Values(
        VerboseCase{"First", {"--verbose", "list"}, CliCommandKind::List, {}},
        VerboseCase{
            "AmongIds", {"install", "a", "--verbose", "b"}, CliCommandKind::Install, {"a", "b"}},
        VerboseCase{"BeforeALogin", {"--verbose", "login"}, CliCommandKind::Login, {}},
        VerboseCase{"WithARate",
                    {"update", "--limit-rate", "8M", "--verbose", "a"},
                    CliCommandKind::Update,
                    {"a"}}),
    [](const ::testing::TestParamInfo<VerboseCase>& info) { return std::string(info.param.name); });

// May share its name with the parameterized suite, because that one is registered under the prefix
// Places/.
TEST(CliVerboseTest, IsOffUnlessGiven) {
    EXPECT_FALSE(parseCliArguments({"list"}).command->verbose);
    EXPECT_NE(cliHelpText().find("--verbose"), std::string::npos);
}
