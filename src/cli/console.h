#pragma once

#include <optional>
#include <string>

// What `tovik` needs of the console it runs in; Linux and Windows forms in console_*.cpp.
namespace console {

// Once at start: on Windows the console shows UTF-8 as written; nothing elsewhere.
void prepare();
// The columns of the terminal that standard error writes to; 0 when it is not a terminal.
int errorTerminalWidth();
// Whether standard input is a terminal (someone types) rather than a file or a pipe.
bool inputIsTerminal();
// One line of standard input without its line end, not echoed when typed on a terminal (the
// prompt then goes to standard error); nothing at the end of the input.
std::optional<std::string> readSecretLine(const std::string& prompt);

// Ctrl+C (SIGINT) while a flow runs: the first asks for a stop at the next safe point (see
// interruptRequested); a second one ends the program at once. Outside of such a stretch, Ctrl+C
// ends the program as usual.
void catchInterrupt();
void releaseInterrupt();
bool interruptRequested();

}  // namespace console
