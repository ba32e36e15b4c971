#pragma once

#include <string>

#include "cli_arguments.h"
#include "tovik_cli.h"

class DownloadRateLimit;

// `tovik verify ID` and `tovik repair ID`: an installed app's files checked against the file
// list it was installed from, and the broken ones replaced. Paths of missing and changed files
// go to standard output, one a line; the summary and progress to standard error.
class CliRepairCommands {
public:
    CliRepairCommands(const CliConsole& console, StateService& states, DownloadRateLimit& limit)
        : _console(console), _states(states), _limit(limit) {}

    CliExit verify(const std::string& id);
    CliExit repair(const std::string& id);

private:
    // Runs the work on the thread pool with the event loop going, canceling it on Ctrl+C.
    void _run(const std::function<void(const CancelToken&)>& work);

    const CliConsole& _console;
    StateService& _states;
    DownloadRateLimit& _limit;
};
