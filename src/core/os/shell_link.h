#pragma once

#include <optional>
#include <string>
#include <vector>

// Windows shortcuts (".lnk" files). The names and the argument text are pure functions,
// compiled and tested on every OS; writing a link needs the Windows shell.
namespace shell_link {

// What a link starts and how it shows.
struct Link {
    // An absolute path: the shell does not search PATH for a link's target.
    std::string target;
    std::vector<std::string> arguments;
    std::string workingDir;
    // An icon file (.ico, or a program whose first icon is used); none: the target's own.
    std::optional<std::string> icon;
    std::string description;
};

// "<name>.lnk" for a shortcut named `name`: characters Windows cannot hold in a file name
// (< > : " / \ | ? * and control characters) become "_", trailing dots and blanks go; a name
// that leaves nothing, or a reserved device name, gives `fallback` instead.
std::string fileNameFor(const std::string& name, const std::string& fallback);

// The link's argument text: each argument quoted for the C runtime (win_cmdline), joined by
// blanks, so that the program reads them back as the launcher would hand them over.
std::string argumentsText(const std::vector<std::string>& arguments);

#ifdef _WIN32
// Writes the link at `path` (replacing one there) through the shell's IShellLinkW and
// IPersistFile. Throws std::runtime_error with the system's reason.
void save(const std::string& path, const Link& link);
#endif

}  // namespace shell_link
