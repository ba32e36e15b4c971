// A stand-in for the launcher in the end-to-end self-update test: it runs the real version
// lookup, update check and update runner from wherever its executable was copied to.
//
//   self_update_probe version [<file>]
//   self_update_probe update <baseUrl> <downloadsDir> <token> <mayExitName>
//
// "version" prints the running version, or writes it into the file when one is given (under wine
// the output of a program that a detached cmd starts does not reach a redirection).
// "update" ends the process through the runner's own exit, once the updater has created a file
// named mayExitName in its working folder, inside the run's folder under downloadsDir (so the
// test can see the updater wait on the lock of a live launcher).

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <string>

#include "services/client_update_service.h"
#include "support/version_answer.h"

namespace {

// Waits until a file of that name turns up anywhere under the folder.
void waitForFileNamed(const QString& folder, const QString& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        QDirIterator files(folder, {name}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        if (files.hasNext()) return;
        QThread::msleep(10);
    }
}

int update(const QStringList& args) {
    ClientUpdateService service(args[2].toStdString());
    const auto info = service.fetchUpdateInfo();
    if (!info) {
        std::fprintf(stderr, "no update information\n");
        return 2;
    }
    if (compareVersions(ClientUpdateService::runningVersion(), info->latestVersion) >= 0) {
        std::fprintf(stderr, "up to date\n");
        return 3;
    }
    const QString mayExit = args[5];
    try {
        service.runUpdate(args[4].toStdString(), args[3].toStdString(), *info, [&](int code) {
            waitForFileNamed(args[3], mayExit);
            ClientUpdateService::endProcess(code);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "the update run returned\n");
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const std::optional<int> answered = answerVersion(args)) return *answered;
    if (args.size() == 6 && args[1] == "update") return update(args);
    std::fprintf(stderr,
                 "usage: %s version [<file>] | update <baseUrl> <downloadsDir> <token> <name>\n",
                 argv[0]);
    return 64;
}
