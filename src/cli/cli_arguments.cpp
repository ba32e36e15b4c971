/*
 * Turns the words after the program's name into one CliCommand or a one-line error.
 * parseCliArguments works on a copy of the words: it takes out --verbose, then --limit-rate, and
 * gives what is left to parseCommand. That function picks a branch by the first word, and branches
 * that take app ids pass them through collectIds, which refuses options and drops repeats. The two
 * general options are written into the command last, once parsing has succeeded.
 */
#include "cli_arguments.h"

#include <algorithm>

#include "net/download_rate_limit.h"

namespace {

// A lone "-" is not an option, so it passes as an ordinary word. The size test also keeps an empty
// string from being indexed.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// An absent command is what marks a failure; callers test that, not whether the error text is
// empty.
CliParse fail(std::string error) { return CliParse{std::nullopt, std::move(error)}; }

CliParse ok(CliCommand command) { return CliParse{std::move(command), {}}; }

// For commands that carry nothing but their kind; every other field keeps its default.
CliParse ok(CliCommandKind kind) {
    CliCommand command;
    command.kind = kind;
    return ok(std::move(command));
}

// The ids after the command; an option among them is an error.
std::optional<std::string> collectIds(const std::string& name,
                                      std::vector<std::string>::const_iterator begin,
                                      std::vector<std::string>::const_iterator end,
                                      CliCommand& command) {
    // The returned text is the error, and nullopt means success. Repeats keep their first place:
    // "a b a" gives a, b. On an error the command may already hold some ids, so callers must drop
    // it.
    for (auto it = begin; it != end; ++it) {
        if (isOption(*it)) return "unknown option for " + name + ": " + *it;
        if (it->empty()) return name + ": an app id cannot be empty";
        if (std::find(command.ids.begin(), command.ids.end(), *it) == command.ids.end()) {
            command.ids.push_back(*it);
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

constexpr const char* kLimitRate = "--limit-rate";

// Takes "--limit-rate RATE" and "--limit-rate=RATE" out of the arguments, wherever they stand
// (the last one counts). The error when one is incomplete or its rate unreadable.
std::optional<std::string> takeLimitRate(std::vector<std::string>& arguments,
                                         std::optional<std::int64_t>& limitRate) {
    // The "=" is part of the prefix, so a word like "--limit-rates" matches neither form and stays
    // for the command's own checks to judge.
    const std::string prefix = std::string(kLimitRate) + "=";
    // A login's arguments are never read, nor quoted back.
    if (!arguments.empty() && arguments.front() == "login") return std::nullopt;
    for (auto it = arguments.begin(); it != arguments.end();) {
        std::optional<std::string> value;
        if (*it == kLimitRate) {
            // Checked before it + 1 is read. The next word is taken as the rate whatever it looks
            // like, even if it starts with a dash.
            if (it + 1 == arguments.end())
                return std::string(kLimitRate) + " needs a rate (e.g. 500K, 8M)";
            // The value is copied first because erase invalidates iterators from this point on.
            // erase returns the word after the removed ones, so the loop must not advance again:
            // in "install --limit-rate 8M a" it lands on "a", leaving "install a".
            value = *(it + 1);
            it = arguments.erase(it, it + 2);
        } else if (it->rfind(prefix, 0) == 0) {
            value = it->substr(prefix.size());
            it = arguments.erase(it);
        } else {
            ++it;
            continue;
        }
        // Zero is stored as a value, which differs from leaving limitRate absent: 0 means no
        // limit, absent means the setting holds. Only the exact text "0" takes this path.
        if (*value == "0") {
            limitRate = 0;
            continue;
        }
        const std::optional<std::int64_t> rate = parseRateText(*value);
        // Each occurrence is checked as it is met, so an unreadable rate is an error even when a
        // later one could be read.
        if (!rate) {
            return "invalid rate for " + std::string(kLimitRate) + ": " + *value +
                   " (e.g. 500K, 8M, or 0 for none)";
        }
        limitRate = *rate;
    }
    return std::nullopt;
}

// Takes every "--verbose" out of the arguments, before the command or among its arguments; a
// login's arguments are never looked at.
bool takeVerbose(std::vector<std::string>& arguments) {
    bool verbose = false;
    // The leading ones go first so that the command itself stands in front; otherwise the test for
    // "login" would look at "--verbose" instead.
    while (!arguments.empty() && arguments.front() == "--verbose") {
        arguments.erase(arguments.begin());
        verbose = true;
    }
    if (!arguments.empty() && arguments.front() == "login") return verbose;
    // std::remove only shifts the kept words forward and returns their new end, so the option was
    // there exactly when that differs from the old end. The comparison has to come before erase,
    // which invalidates the iterator.
    const auto end = std::remove(arguments.begin(), arguments.end(), std::string("--verbose"));
    verbose = verbose || end != arguments.end();
    arguments.erase(end, arguments.end());
    return verbose;
}

// Declared here because parseCliArguments calls it before its definition further down. Both
// unnamed namespace blocks are the same namespace within one source file, so this names the same
// function.
CliParse parseCommand(const std::vector<std::string>& arguments);

}  // namespace

CliParse parseCliArguments(const std::vector<std::string>& original) {
    std::vector<std::string> arguments = original;
    // Must run before takeLimitRate, which recognises a login by the first word only: with
    // "--verbose login", the login is in front only after this step.
    const bool verbose = takeVerbose(arguments);
    std::optional<std::int64_t> limitRate;
    if (const auto error = takeLimitRate(arguments, limitRate)) return fail(*error);
    CliParse parse = parseCommand(arguments);
    // parseCommand builds its own CliCommand without these two options, so they are added here; on
    // a failure there is no command to write to.
    if (parse.command) {
        parse.command->limitRate = limitRate;
        parse.command->verbose = verbose;
    }
    return parse;
}

namespace {

CliParse parseCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return fail("no command given");
    const std::string& name = arguments.front();
    // Valid only after the check for an empty list. rest equals end when the command stands alone.
    const auto rest = arguments.begin() + 1;
    const auto end = arguments.end();
    // "tovik install --help" and the like show the help, whatever else is there; but
    // nothing of a login's arguments is looked at.
    const bool helpAsked =
        name != "login" && std::any_of(arguments.begin(), end, [](const std::string& argument) {
            return argument == "--help" || argument == "-h";
        });
    // The scan begins at the first word, so a plain "--help" or "-h" is caught here too. The word
    // "help" counts only in first place: "install help" asks for an app with the id "help".
    if (helpAsked || name == "help") return ok(CliCommandKind::Help);
    if (name == "--version") {
        if (rest != end) return fail("--version takes no arguments");
        return ok(CliCommandKind::Version);
    }

    CliCommand command;
    if (name == "list") {
        command.kind = CliCommandKind::List;
        for (auto it = rest; it != end; ++it) {
            if (*it == "--json") {
                command.json = true;
            } else {
                return fail("unexpected argument for list: " + *it);
            }
        }
        return ok(command);
    }
    if (name == "install" || name == "uninstall") {
        command.kind = name == "install" ? CliCommandKind::Install : CliCommandKind::Uninstall;
        if (const auto error = collectIds(name, rest, end, command)) return fail(*error);
        // Tested after collectIds, so a mistyped option is reported as such and not as a missing
        // id.
        if (command.ids.empty()) return fail(name + " needs at least one app id");
        return ok(command);
    }
    if (name == "update") {
        command.kind = CliCommandKind::Update;
        // "--all" is set aside first because collectIds would refuse it as an unknown option.
        // Other options stay among the ids on purpose, so that collectIds reports them; move and
        // shortcut work the same way.
        std::vector<std::string> ids;
        for (auto it = rest; it != end; ++it) {
            if (*it == "--all") {
                command.all = true;
            } else {
                ids.push_back(*it);
            }
        }
        if (const auto error = collectIds(name, ids.begin(), ids.end(), command)) {
            return fail(*error);
        }
        // Together with the next check this leaves exactly one of the two: ids, or --all.
        if (command.all && !command.ids.empty()) {
            return fail("update takes app ids or --all, not both");
        }
        if (!command.all && command.ids.empty()) return fail("update needs app ids or --all");
        return ok(command);
    }
    if (name == "launch") {
        command.kind = CliCommandKind::Launch;
        if (const auto error = collectIds(name, rest, end, command)) return fail(*error);
        // Counts the words given, not the ids kept: "launch a a" is refused although collectIds
        // leaves a single id.
        if (end - rest != 1) return fail("launch needs exactly one app id");
        return ok(command);
    }
    if (name == "verify" || name == "repair") {
        command.kind = name == "verify" ? CliCommandKind::Verify : CliCommandKind::Repair;
        if (const auto error = collectIds(name, rest, end, command)) return fail(*error);
        if (end - rest != 1) return fail(name + " needs exactly one app id");
        return ok(command);
    }
    if (name == "rollback") {
        command.kind = CliCommandKind::Rollback;
        if (const auto error = collectIds(name, rest, end, command)) return fail(*error);
        if (end - rest != 1) return fail("rollback needs exactly one app id");
        return ok(command);
    }
    if (name == "move") {
        command.kind = CliCommandKind::Move;
        std::vector<std::string> ids;
        for (auto it = rest; it != end; ++it) {
            if (*it == "--all") {
                command.all = true;
            } else {
                ids.push_back(*it);
            }
        }
        if (ids.empty()) return fail("move needs a folder to move the apps into");
        // The last word other than "--all" is the folder, wherever "--all" stands. "move a b
        // /apps" gives ids a, b and folder /apps; "move --all /apps" leaves no ids; "move a" takes
        // a as the folder and fails below for want of ids.
        command.folder = ids.back();
        ids.pop_back();
        // The folder has left the list before collectIds sees it, so it needs its own test for an
        // empty word or an option.
        if (command.folder.empty() || isOption(command.folder)) {
            return fail("move needs a folder to move the apps into");
        }
        if (const auto error = collectIds(name, ids.begin(), ids.end(), command)) {
            return fail(*error);
        }
        if (command.all && !command.ids.empty()) {
            return fail("move takes app ids or --all, not both");
        }
        if (!command.all && command.ids.empty()) return fail("move needs app ids or --all");
        return ok(command);
    }
    if (name == "shortcut") {
        command.kind = CliCommandKind::Shortcut;
        std::vector<std::string> ids;
        for (auto it = rest; it != end; ++it) {
            if (*it == "--desktop") {
                command.desktop = true;
            } else if (*it == "--menu") {
                command.menu = true;
            } else if (*it == "--remove") {
                command.remove = true;
            } else {
                ids.push_back(*it);
            }
        }
        if (const auto error = collectIds(name, ids.begin(), ids.end(), command)) {
            return fail(*error);
        }
        // Uses the list before repeats are dropped, so naming the same app twice is an error here
        // too.
        if (ids.size() != 1) return fail("shortcut needs exactly one app id");
        // Naming no place means both, with --remove as well: "shortcut a --remove" covers the
        // desktop and the menu.
        if (!command.desktop && !command.menu) command.desktop = command.menu = true;
        return ok(command);
    }
    if (name == "server") {
        command.kind = CliCommandKind::Server;
        if (end - rest > 1) return fail("server takes at most one URL");
        // Without a word here url stays absent, which asks for the current address. A given URL is
        // passed on as typed; its form is not examined here.
        if (rest != end) {
            if (isOption(*rest)) return fail("unknown option for server: " + *rest);
            command.url = *rest;
        }
        return ok(command);
    }
    if (name == "login") {
        if (rest != end) {
            return fail("login takes no arguments: it reads the API key from standard input");
        }
        return ok(CliCommandKind::Login);
    }
    if (name == "logout") {
        if (rest != end) return fail("logout takes no arguments");
        return ok(CliCommandKind::Logout);
    }
    // Reached when no branch knows the first word. An option placed before the command ends here
    // as well: "--json list" reports "unknown option: --json".
    if (isOption(name)) return fail("unknown option: " + name);
    return fail("unknown command: " + name);
}

}  // namespace

// The adjacent literals join into one string. Nothing ties this text to parseCommand, so a new
// command or option has to be added in both places, with its description kept in the same column.
std::string cliHelpText() {
    return "Usage: tovik COMMAND [ARGUMENTS]\n"
           "\n"
           "Manage the apps of Tovik Launcher from the command line. The window and tovik share\n"
           "the same apps, state and login, and may run at the same time.\n"
           "\n"
           "Commands:\n"
           "  list [--json]          installed apps and the catalog: id, title, installed\n"
           "                         version, catalog version, update available\n"
           "  install ID...          install apps from the catalog\n"
           "  update ID... | --all   update the given apps, or every app with an update\n"
           "  uninstall ID...        remove installed apps\n"
           "  launch ID              start an installed app\n"
           "  rollback ID            go back to the version the last update replaced\n"
           "  verify ID              check an app's files against the list it was installed\n"
           "                         from; prints each missing or changed file\n"
           "  repair ID              replace an app's missing and changed files, downloading\n"
           "                         only those where the server allows it\n"
           "  move (ID... | --all) DIR\n"
           "                         move installed apps into the install folder DIR\n"
           "  shortcut ID [--desktop] [--menu] [--remove]\n"
           "                         make (or remove) the app's shortcut on the desktop and in\n"
           "                         the Start menu (both when neither is given)\n"
           "  server [URL]           show or set the server's base URL\n"
           "  login                  log in with an API key read from standard input\n"
           "  logout                 log out (back to Guest)\n"
           "  --version              show the version\n"
           "  --help                 show this help\n"
           "\n"
           "Options:\n"
           "  --limit-rate RATE      limit the download speed of this command to RATE bytes a\n"
           "                         second, K and M for thousands and millions (500K, 8M);\n"
           "                         0 for none. Without it the launcher's setting holds.\n"
           "  --verbose              also write the log's lines (logs/launcher.log in the base\n"
           "                         folder) to standard error\n"
           "\n"
           "Progress goes to standard error; Ctrl+C stops a running install, update or move at\n"
           "its next safe point (an interrupted download continues on the next try).\n"
           "\n"
           "Exit status: 0 success, 1 an operation failed, 2 a usage error.\n";
}
