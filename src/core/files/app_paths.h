#pragma once

#include <string>

// Folders and files of the running launcher, as UTF-8 paths with the platform's separators.
namespace app_paths {

// The per-user application-support folder as the platform reports it (on Linux
// $XDG_DATA_HOME or ~/.local/share; on Windows %APPDATA%).
std::string applicationSupportDir();
// The launcher's base folder: the application-support folder + "TovikLauncher"; for a portable
// launcher (a file "portable.txt" beside its executable) the executable's folder + "data".
std::string launcherBaseDir();
// The base folder of a launcher whose executable is in executableDir, given the
// application-support folder: the rule of launcherBaseDir.
std::string launcherBaseDirFor(const std::string& executableDir, const std::string& supportDir);
// The platform's separator between path components.
char separator();
// a + separator + b, without doubling a separator at the end of a; on Windows every "/" of the
// result becomes "\\", so that each path has one spelling.
std::string join(const std::string& a, const std::string& b);
// The folder part of a path.
std::string dirName(const std::string& path);
// The full path of the running executable.
std::string executablePath();

}  // namespace app_paths
