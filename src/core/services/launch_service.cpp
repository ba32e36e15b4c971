/*
 * Turns an installed app's entry into a command and starts it as a detached process. commandFor
 * works the command out from the entry without starting anything, so a caller can also use it just
 * to learn what would run. launchAppEntry calls it, logs the command and hands it to the process
 * layer, turning start errors into LaunchException.
 */
#include "services/launch_service.h"

#include <QStandardPaths>
#include <QString>

#include "errors.h"
#include "files/app_paths.h"
#include "files/win_path.h"
#include "os/process.h"
#include "services/launcher_log.h"

namespace {

// A path inside the application's folder; a rooted part stands on its own. The meaning follows
// the Windows rules everywhere, the separator is the host's.
std::string insideInstallDir(const InstalledAppEntry& entry, const std::string& part) {
    const char separator = app_paths::separator();
    return win_path::normalize(win_path::join(entry.installDir, part, separator), separator);
}

// Prefers "python" when both names exist and returns it too when neither does, so a missing
// interpreter shows up only when the process is started. On Windows the lookup is compiled out.
std::string pythonProgram() {
#ifndef _WIN32
    // Many Linux systems ship only "python3".
    if (QStandardPaths::findExecutable(QStringLiteral("python")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        return "python3";
    }
#endif
    return "python";
}

}  // namespace

LaunchCommand LaunchService::commandFor(const InstalledAppEntry& entry) const {
    if (!entry.installed) throw LaunchException("App is not installed");

    LaunchCommand command;
    // A missing working folder and an empty one both mean the install folder itself.
    command.workingDir = entry.workingDir && !entry.workingDir->empty()
                             ? insideInstallDir(entry, *entry.workingDir)
                             : entry.installDir;
    const std::string& type = entry.launch.type;
    if (type == "executable") {
        // launch.entry is used only when the entry has no executable of its own.
        command.program = insideInstallDir(entry, entry.executable.value_or(entry.launch.entry));
        command.arguments = entry.args;
        return command;
    }
    if (type == "python") {
        command.python = true;
        command.program = pythonProgram();
        // The script must come before the app's arguments: the interpreter passes on to the script
        // whatever follows it. launchAppEntry also relies on it being first when it logs.
        command.arguments.push_back(insideInstallDir(entry, entry.launch.entry));
        command.arguments.insert(command.arguments.end(), entry.args.begin(), entry.args.end());
        return command;
    }
    throw LaunchException("Unknown launch type: " + type);
}

void LaunchService::launchAppEntry(const InstalledAppEntry& entry) const {
    const LaunchCommand command = commandFor(entry);
    // Logged before the start, so a failed attempt leaves a trace too. The app's own arguments are
    // left out.
    LauncherLog::write("Launch: " + command.program +
                       (command.python ? " " + command.arguments.front() : std::string()) + " in " +
                       command.workingDir);
    if (command.python) {
        try {
            process::startDetached(command.program, command.arguments, command.workingDir);
        } catch (const ProcessStartError& error) {
            LauncherLog::write("Launch failed: " + std::string(error.what()));
            throw LaunchException("Python interpreter not found. Please install Python.");
        }
        return;
    }
    try {
        process::startDetached(command.program, command.arguments, command.workingDir);
    } catch (const std::exception& error) {
        LauncherLog::write("Launch failed: " + std::string(error.what()));
        throw LaunchException(std::string("Failed to start: ") + error.what());
    }
}
