#pragma once

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

#include "services/client_update_service.h"

// The stand-in launchers' "version [<file>]": the running version on standard output, or into
// the file (under wine the output of a program that a detached cmd starts reaches nobody).
// Nothing when the arguments ask for something else; otherwise the exit code.
inline std::optional<int> answerVersion(const QStringList& args) {
    if ((args.size() != 2 && args.size() != 3) || args[1] != "version") return std::nullopt;
    const std::string line = ClientUpdateService::runningVersion() + "\n";
    if (args.size() == 2) {
        std::fputs(line.c_str(), stdout);
        return 0;
    }
    QFile file(args[2]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    return file.write(line.c_str()) == static_cast<qint64>(line.size()) ? 0 : 1;
}
