#include "os/win_cmdline.h"

#include <stdexcept>

namespace win_cmdline {

namespace {

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string quoteProgram(const std::string& program) {
    if (program.empty()) throw std::invalid_argument("The program name is empty");
    if (holdsNul(program) || program.find('"') != std::string::npos) {
        throw std::invalid_argument("The program name holds a double quote or a NUL character");
    }
    return '"' + program + '"';
}

}  // namespace

std::string quoteArgument(const std::string& argument) {
    if (holdsNul(argument)) throw std::invalid_argument("An argument holds a NUL character");
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are escapes: double them and escape the quote itself.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote would escape it.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = quoteProgram(program);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteArgument(argument);
    }
    return line;
}

std::string quoteForCmd(const std::string& argument) {
    if (argument.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos) {
        throw std::invalid_argument(
            "An argument for the command interpreter holds a double quote, a line break or a "
            "NUL character");
    }
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '%') {
            // The interpreter keeps a lone % but expands %NAME% even inside quotes. "%%cd:~,%"
            // leaves the first % and turns the rest into the empty substring of %cd%, which always
            // exists, so the % that follows can never pair with another one.
            quoted += "%%cd:~,";
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string batchCommandLine(const std::string& cmdExe, const std::string& script,
                             const std::vector<std::string>& arguments) {
    if (script.empty()) throw std::invalid_argument("The batch file name is empty");
    std::string line = quoteProgram(cmdExe) + " /d /e:on /v:off /s /c \"" + quoteForCmd(script);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteForCmd(argument);
    }
    line += '"';
    return line;
}

}  // namespace win_cmdline
