/*
 * Hands out the prebuilt program named by the `TOVIK_REPORT_PROGRAM` macro, either as an installed
 * copy with a ".report" file beside it or as raw bytes for an archive.
 */
#include "support/report_program.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

std::string programFileName(const std::string& name) {
#ifdef _WIN32
    return name + ".exe";
#else
    return name;
#endif
}

void writeReportProgram(const std::string& path, const std::string& reportFile) {
    const QString target = QString::fromStdString(path);
    // `QFile::copy` refuses to overwrite, so an earlier copy has to go first. A failed removal
    // shows up as a failed copy.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(TOVIK_REPORT_PROGRAM), target))
        throw std::runtime_error("cannot copy the report program to " + path);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // For "/t/app" this is "/t/app.report", holding the report file's path and a newline.
    QFile sidecar(target + QStringLiteral(".report"));
    if (!sidecar.open(QIODevice::WriteOnly) ||
        sidecar.write(QByteArray::fromStdString(reportFile + "\n")) < 0) {
        throw std::runtime_error("cannot write " + sidecar.fileName().toStdString());
    }
}

std::string reportProgramBytes() {
    QFile program(QStringLiteral(TOVIK_REPORT_PROGRAM));
    if (!program.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the report program " TOVIK_REPORT_PROGRAM);
    return program.readAll().toStdString();
}
