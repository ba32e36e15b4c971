#include <QApplication>

#include <cstring>
#include <iostream>

#include "files/app_paths.h"
#include "launcher_app.h"
#include "os/single_instance.h"
#include "services/launcher_build.h"
#include "services/launcher_log.h"

namespace {

// Answered before the widget toolkit starts, so that they work without a display.
bool answeredWithoutWindow(int argc, char** argv) {
    // The first known option wins; unknown ones are skipped, so they still open the window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << LauncherBuild::current().describe("tovik-launcher");
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: tovik-launcher [--version | --help]\n"
                         "Opens the Tovik Launcher window. --version prints the version and how\n"
                         "this build updates itself, --help this text.\n";
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (answeredWithoutWindow(argc, argv)) return 0;
    QApplication app(argc, argv);
    const std::string baseDir = app_paths::launcherBaseDir();
    // One window per user and base folder: a second start brings the first one forward. Before
    // the log starts, so that a second start does not turn over the running window's log.
    SingleInstance instance(baseDir);
    if (instance.start() == SingleInstance::Start::Handed) return 0;
    LauncherLog::Options log;
    log.folder = LauncherLog::folderIn(baseDir);
    LauncherLog::start(log, LauncherLog::header("tovik-launcher", baseDir));
    int exitCode = 0;
    {
        TovikLauncherApp launcher(app);
        QObject::connect(&instance, &SingleInstance::showRequested, &app,
                         [&launcher] { launcher.bringToFront(); });
        launcher.show();
        exitCode = QApplication::exec();
    }
    LauncherLog::write("The window closed");
    LauncherLog::stop();
    return exitCode;
}
