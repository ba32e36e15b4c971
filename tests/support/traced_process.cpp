/*
 * Runs a program under strace and turns the trace into a list of lines. strace writes to a file in
 * a temporary folder rather than to the error stream, so the program's own error text stays apart
 * from the trace. The file is read once the process has ended, before the folder goes.
 */
#include "support/traced_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "support/temp_dir.h"

bool straceAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

QProcessEnvironment environmentForTracing() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Appends to what is already set: "a=1" becomes "a=1:detect_leaks=0", and an empty value gets
    // no leading colon.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") + "detect_leaks=0");
    return environment;
}

TracedRun runTraced(const std::string& program, const QStringList& arguments,
                    const std::string& calls) {
    const TempDir folder;
    const QString trace = QString::fromStdString(folder.file("trace.txt"));
    QProcess process;
    process.setProgram(QStringLiteral("strace"));
    process.setArguments(QStringList{"-f", "-qq", "-s", "4096", "-o", trace, "-e",
                                     QString::fromStdString("trace=" + calls),
                                     QString::fromStdString(program)} +
                         arguments);
    process.setProcessEnvironment(environmentForTracing());
    process.start();
    TracedRun run;
    if (!process.waitForFinished(180 * 1000)) {
        process.kill();
        process.waitForFinished();
        run.errors = "(did not end within 3 minutes)";
        return run;
    }
    // After a crash the exit code has no meaning, so -1 stands for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError().toStdString();
    QFile file(trace);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // A final newline leaves an empty last part when split: "a\nb\n" gives "a", "b" and
            // "".
            if (!line.isEmpty()) run.calls.push_back(line.toStdString());
        }
    }
    return run;
}
