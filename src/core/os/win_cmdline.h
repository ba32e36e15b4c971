#pragma once

#include <string>
#include <vector>

// Building Windows command lines. Pure text functions (UTF-8 in, UTF-8 out), compiled and tested
// on every OS; only the Windows process start uses them.
namespace win_cmdline {

// One argument quoted so that CommandLineToArgvW and the Microsoft C runtime read it back
// unchanged: left bare unless empty or holding a space, tab, line feed, vertical tab or double
// quote; otherwise enclosed in double quotes, with embedded quotes escaped and the backslashes
// before a quote (or before the closing quote) doubled. Throws std::invalid_argument for a NUL.
std::string quoteArgument(const std::string& argument);

// The program (always quoted: the runtime reads the first word without escapes) followed by each
// argument quoted by quoteArgument. Throws std::invalid_argument when the program is empty or
// holds a double quote or NUL, or an argument holds a NUL.
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments);

// One argument for a batch file run by the command interpreter, such that the script's %~N gives
// it back unchanged: always enclosed in double quotes (so &, |, <, >, ^, parentheses and blanks
// stay literal), and each % written as "%%cd:~,%" — the empty substring of a variable that always
// exists, so that no %NAME% pair can expand on the interpreter's command line. Throws
// std::invalid_argument for a double quote (it would end the quoting, and no escape exists inside
// it), a carriage return or line feed (they end the command) and NUL.
std::string quoteForCmd(const std::string& argument);

// The command line that makes `cmdExe` run the batch file `script` with `arguments` as %1, %2 ...:
//   "cmdExe" /d /e:on /v:off /s /c ""script" "arg1" "arg2" ..."
// /d skips AutoRun commands, /e:on gives the substring syntax used for %, /v:off keeps ! literal,
// /s strips exactly the outer pair of quotes. Throws std::invalid_argument as quoteForCmd does
// (and for an empty script or cmdExe).
std::string batchCommandLine(const std::string& cmdExe, const std::string& script,
                             const std::vector<std::string>& arguments);

}  // namespace win_cmdline
