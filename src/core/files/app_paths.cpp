#include "files/app_paths.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace app_paths {

std::string applicationSupportDir() {
#ifdef _WIN32
    // Roaming application data, like other per-user desktop programs.
    const QString dir = qEnvironmentVariable("APPDATA");
    if (!dir.isEmpty()) return QDir::toNativeSeparators(dir).toStdString();
#endif
    return QDir::toNativeSeparators(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .toStdString();
}

char separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

namespace {

// The data folder of a portable launcher (a file "portable.txt" beside its executable) whose
// executable is in executableDir; empty for any other.
std::string portableBaseDir(const std::string& executableDir) {
    if (executableDir.empty()) return "";
    const QString marker = QString::fromStdString(join(executableDir, "portable.txt"));
    return QFileInfo(marker).isFile() ? join(executableDir, "data") : "";
}

}  // namespace

std::string launcherBaseDir() {
    // Whether the launcher is portable does not change while it runs: look once, not on every
    // path the services build.
    static const std::string portable = [] {
        const std::string executable = executablePath();
        return executable.empty() ? std::string() : portableBaseDir(dirName(executable));
    }();
    return portable.empty() ? join(applicationSupportDir(), "TovikLauncher") : portable;
}

std::string launcherBaseDirFor(const std::string& executableDir, const std::string& supportDir) {
    const std::string portable = portableBaseDir(executableDir);
    return portable.empty() ? join(supportDir, "TovikLauncher") : portable;
}

std::string join(const std::string& a, const std::string& b) {
    std::string joined;
    if (a.empty()) {
        joined = b;
    } else if (a.back() == '/' || a.back() == separator()) {
        joined = a + b;
    } else {
        joined = a + separator() + b;
    }
#ifdef _WIN32
    // A folder chosen in a dialog or typed with "/" still gives the paths that the state file
    // records and the user reads in one spelling, the system's own.
    std::replace(joined.begin(), joined.end(), '/', '\\');
#endif
    return joined;
}

std::string dirName(const std::string& path) {
    const QString dir = QFileInfo(QString::fromStdString(path)).path();
    return QDir::toNativeSeparators(dir).toStdString();
}

std::string executablePath() {
    // Qt knows the path only once the application object exists; services may run without one
    // (tests, the self-update probe).
    QString path;
    if (QCoreApplication::instance()) path = QCoreApplication::applicationFilePath();
#ifdef _WIN32
    // The module's own name, grown until it fits (long paths are longer than MAX_PATH).
    std::vector<wchar_t> buffer(MAX_PATH);
    while (path.isEmpty()) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) break;
        if (length < buffer.size()) {
            path = QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
        } else {
            buffer.resize(buffer.size() * 2);
        }
    }
#else
    if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
    return QDir::toNativeSeparators(path).toStdString();
}

}  // namespace app_paths
