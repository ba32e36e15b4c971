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

void LaunchService::launchAppEntry(const InstalledAppEntry& entry) const {
    if (!entry.installed) throw LaunchException("App is not installed");

    const std::string workingDir = entry.workingDir && !entry.workingDir->empty()
                                       ? insideInstallDir(entry, *entry.workingDir)
                                       : entry.installDir;
    const std::string& type = entry.launch.type;

    if (type == "executable") {
        const std::string program =
            insideInstallDir(entry, entry.executable.value_or(entry.launch.entry));
        LauncherLog::write("Launch: " + program + " in " + workingDir);
        try {
            process::startDetached(program, entry.args, workingDir);
        } catch (const std::exception& error) {
            LauncherLog::write("Launch failed: " + std::string(error.what()));
            throw LaunchException(std::string("Failed to start: ") + error.what());
        }
        return;
    }

    if (type == "python") {
        std::vector<std::string> args{insideInstallDir(entry, entry.launch.entry)};
        args.insert(args.end(), entry.args.begin(), entry.args.end());
        LauncherLog::write("Launch: " + pythonProgram() + " " + args.front() + " in " + workingDir);
        try {
            process::startDetached(pythonProgram(), args, workingDir);
        } catch (const ProcessStartError& error) {
            LauncherLog::write("Launch failed: " + std::string(error.what()));
            throw LaunchException("Python interpreter not found. Please install Python.");
        }
        return;
    }

    throw LaunchException("Unknown launch type: " + type);
}
