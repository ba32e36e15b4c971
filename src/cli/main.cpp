// tovik: the launcher's command line. It uses the window's services, state, lock files,
// credential store and flow recovery, and may run beside the window.

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "console.h"
#include "tovik_cli.h"

int main(int argc, char** argv) {
    console::prepare();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tovik Launcher"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVIK_VERSION));

    std::vector<std::string> arguments;
    const QStringList given = QCoreApplication::arguments();
    for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toStdString());

    const CliParse parsed = parseCliArguments(arguments);
    if (!parsed.command) {
        std::cerr << "tovik: " << parsed.error << "\nRun 'tovik --help' for the commands.\n";
        return static_cast<int>(CliExit::Usage);
    }

    CliConsole console;
    console.out = [](const std::string& text) { std::cout << text << std::flush; };
    console.err = [](const std::string& text) { std::cerr << text << std::flush; };
    console.errorTerminalWidth = console::errorTerminalWidth();
    console.readApiKey = [] { return console::readSecretLine("API key: "); };
    console.interruptRequested = [] { return console::interruptRequested(); };

    // While flows run, Ctrl+C is taken as Cancel (a second one ends the program); any other
    // command ends at once, as its writes are atomic.
    const CliCommandKind kind = parsed.command->kind;
    const bool runsFlows = kind == CliCommandKind::Install || kind == CliCommandKind::Update ||
                           kind == CliCommandKind::Uninstall;
    if (runsFlows) console::catchInterrupt();
    const CliExit exit = TovikCli(console).run(*parsed.command);
    console::releaseInterrupt();
    return static_cast<int>(exit);
}
