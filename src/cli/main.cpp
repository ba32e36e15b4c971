// tovik: the launcher's command line. It uses the window's services, state, lock files,
// credential store and flow recovery, and may run beside the window.

#include <QCoreApplication>
#include <QLocale>

#include <iostream>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "console.h"
#include "files/app_paths.h"
#include "services/launcher_log.h"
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

    // Numbers in English, as all of tovik's text.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Each command's run is logged as the window's are (--help and --version are not runs).
    const CliCommandKind kind = parsed.command->kind;
    if (kind != CliCommandKind::Help && kind != CliCommandKind::Version) {
        const std::string baseDir = app_paths::launcherBaseDir();
        LauncherLog::Options log;
        log.folder = LauncherLog::folderIn(baseDir);
        log.mirrorToStandardError = parsed.command->verbose;
        LauncherLog::start(log, LauncherLog::header("tovik", baseDir));
        // A login's arguments are never written anywhere: one may be a key typed by mistake.
        std::string command = "tovik";
        for (const std::string& argument : arguments) {
            command += " " + argument;
            if (argument == "login") break;
        }
        LauncherLog::write("Command: " + command);
    }

    CliConsole console;
    console.out = [](const std::string& text) { std::cout << text << std::flush; };
    console.err = [](const std::string& text) { std::cerr << text << std::flush; };
    console.errorTerminalWidth = console::errorTerminalWidth();
    console.readApiKey = [] { return console::readSecretLine("API key: "); };
    console.interruptRequested = [] { return console::interruptRequested(); };

    // While flows run, Ctrl+C is taken as Cancel (a second one ends the program); any other
    // command ends at once, as its writes are atomic.
    const bool runsFlows = kind == CliCommandKind::Install || kind == CliCommandKind::Update ||
                           kind == CliCommandKind::Uninstall;
    if (runsFlows) console::catchInterrupt();
    const CliExit exit = TovikCli(console).run(*parsed.command);
    console::releaseInterrupt();
    LauncherLog::write("Command ended with exit status " + std::to_string(static_cast<int>(exit)));
    LauncherLog::stop();
    return static_cast<int>(exit);
}
