#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <string>

// The run folders of a launcher update in a downloads folder
// ("launcher_update/<safe version>/run-<ms>"), oldest first.
inline QStringList updateRuns(const std::string& downloadsDir, const std::string& safeVersion) {
    return QDir(QString::fromStdString(downloadsDir + "/launcher_update/" + safeVersion))
        .entryList({QStringLiteral("run-*")}, QDir::Dirs, QDir::Name);
}

// The folder of the version's latest run, with "(no run)" as its name when there is none.
inline std::string latestUpdateRun(const std::string& downloadsDir,
                                   const std::string& safeVersion) {
    const QStringList runs = updateRuns(downloadsDir, safeVersion);
    return downloadsDir + "/launcher_update/" + safeVersion + "/" +
           (runs.isEmpty() ? std::string("(no run)") : runs.last().toStdString());
}
