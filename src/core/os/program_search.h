#pragma once

#include <functional>
#include <optional>
#include <string>

// Which file Windows starts for a program name. Handing CreateProcessW a name without a folder
// would make it look in the launcher's own folder and in the current folder before PATH, so a
// program planted there ("python.exe" beside the launcher or in a folder the user was in) would
// run instead. The launcher finds the program itself, on PATH only, and hands over the file.
namespace program_search {

// The file to start for `program`. A program given with a folder ("\", "/" or a drive) is that
// path as it stands. A bare name is looked for in each folder of `pathVariable` (";" between
// folders, double quotes around one dropped), in order; folders that are not absolute are
// passed over, since they would name the current folder. A name without an extension is looked
// for with ".exe" added, as Windows does. nullopt when no folder holds it (`isFile` says).
std::optional<std::string> windowsProgramFile(
    const std::string& program, const std::string& pathVariable,
    const std::function<bool(const std::string&)>& isFile);

}  // namespace program_search
