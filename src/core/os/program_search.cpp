/*
 * Finds the file to start for a program name by walking a PATH-style string itself. A name that
 * carries a folder returns at once, without a check that it exists; any other name gets its
 * extension settled first, then is joined to each absolute folder in turn. The file system is
 * asked only through the caller's isFile, and the first hit ends the search.
 */
#include "os/program_search.h"

#include "files/win_path.h"

namespace program_search {

namespace {

bool hasFolder(const std::string& program) {
    return program.find_first_of("/\\") != std::string::npos || win_path::isRooted(program);
}

// Windows adds ".exe" only to a name without a dot.
std::string withExtension(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".exe" : name;
}

std::string unquoted(const std::string& folder) {
    std::string text;
    for (char c : folder) {
        if (c != '"') text += c;
    }
    return text;
}

}  // namespace

std::optional<std::string> windowsProgramFile(
    const std::string& program, const std::string& pathVariable,
    const std::function<bool(const std::string&)>& isFile) {
    if (program.empty()) return std::nullopt;
    if (hasFolder(program)) return program;
    const std::string name = withExtension(program);
    std::size_t start = 0;
    // The <= lets an empty last entry take its turn; start then becomes size() + 1 and the loop
    // ends. For "a;b" start goes 0, 2, 4.
    while (start <= pathVariable.size()) {
        std::size_t end = pathVariable.find(';', start);
        if (end == std::string::npos) end = pathVariable.size();
        const std::string folder = unquoted(pathVariable.substr(start, end - start));
        start = end + 1;
        // "C:\x" or "\\server\share"; never ".", "bin" or "C:x", which depend on the current
        // folder.
        const bool absolute = folder.size() >= 3 && win_path::isRooted(folder) &&
                              (folder[1] == ':' ? (folder[2] == '\\' || folder[2] == '/')
                                                : (folder[1] == '\\' || folder[1] == '/'));
        if (!absolute) continue;
        const std::string candidate = win_path::join(folder, name, '\\');
        if (isFile(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace program_search
