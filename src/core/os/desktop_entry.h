#pragma once

#include <optional>
#include <string>
#include <vector>

// The text of a freedesktop.org desktop entry (a ".desktop" file) that starts a program. Pure
// text functions, compiled and tested on every OS; only Linux shortcuts write them.
namespace desktop_entry {

// What the entry starts and how it shows.
struct Launcher {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDir;
    // An icon file's absolute path; none: the desktop's generic icon.
    std::optional<std::string> icon;
    // The app's id, kept in the entry so that the launcher knows its own files.
    std::string appId;
};

// A value of type string or localestring with the format's escapes: "\\" for a backslash,
// "\n", "\t", "\r" for those characters and "\s" for a space at the start (which a reader
// would drop). Throws std::invalid_argument for another control character or text that is
// not UTF-8.
std::string escapeValue(const std::string& value);

// One argument of the Exec key, before the value's escapes: left bare when it holds no
// reserved character, otherwise in double quotes with ", `, $ and \ escaped by a backslash;
// every % doubled so that no field code is read. Throws std::invalid_argument for an empty
// program name, a control character or text that is not UTF-8.
std::string quoteExecArgument(const std::string& argument);

// The Exec key's value as the file holds it: the program and each argument quoted, then the
// value's escapes applied.
std::string execValue(const std::string& program, const std::vector<std::string>& arguments);

// The whole file: "[Desktop Entry]", Type=Application, Name, Exec, Path, Icon when there is one,
// Terminal=false, and X-Tovik-App-Id. Throws std::invalid_argument as the functions above do.
std::string text(const Launcher& launcher);

}  // namespace desktop_entry
