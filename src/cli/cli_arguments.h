#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The exit statuses of `tovik`.
enum class CliExit : int {
    Success = 0,
    Failed = 1,  // an operation failed; its message went to standard error
    Usage = 2,   // the command line itself was wrong
};

enum class CliCommandKind {
    Help,
    Version,
    List,
    Install,
    Update,
    Uninstall,
    Launch,
    Rollback,
    Move,
    Shortcut,
    Server,
    Login,
    Logout,
    Verify,
    Repair
};

// One command line of `tovik`, as read.
struct CliCommand {
    CliCommandKind kind = CliCommandKind::Help;
    // The app ids of install, update, uninstall, launch, rollback and move, each once, in the order
    // given.
    std::vector<std::string> ids;
    // update --all, move --all
    bool all = false;
    // move ... DIR: the install folder to move the apps into.
    std::string folder;
    // list --json
    bool json = false;
    // shortcut ID [--desktop] [--menu] [--remove]: the places (both when neither is given),
    // and whether to remove rather than make them.
    bool desktop = false;
    bool menu = false;
    bool remove = false;
    // server URL: the new server address; absent to show the current one.
    std::optional<std::string> url;
    // --limit-rate RATE: the download speed limit for this command, in bytes per second, in
    // place of the setting's; 0 for none. Absent: the setting holds.
    std::optional<std::int64_t> limitRate;
    // --verbose: the log's lines also go to standard error.
    bool verbose = false;

    bool operator==(const CliCommand&) const = default;
};

// The command, or the one-line reason why the arguments are not a command.
struct CliParse {
    std::optional<CliCommand> command;
    std::string error;
};

// Reads the arguments after the program's name. Never quotes an argument of `login` back in
// an error (whatever it holds may be a key typed where it does not belong).
CliParse parseCliArguments(const std::vector<std::string>& arguments);

// The text of `tovik --help`: every command, one per line.
std::string cliHelpText();
