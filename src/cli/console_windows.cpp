/*
 * Implements the console functions with the Windows console API, and compiles to nothing on other
 * platforms.
 */
#ifdef _WIN32

#include <io.h>
#include <windows.h>

#include <iostream>

#include "console.h"

namespace console {

void prepare() { SetConsoleOutputCP(CP_UTF8); }

int errorTerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The call fails when standard error goes to a file or pipe.
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: 0 to 119 is 120 columns.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : 80;
}

bool inputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::string> readSecretLine(const std::string& prompt) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // Doubles as the terminal test, since it fails for files and pipes, and keeps the mode to
    // restore.
    const bool terminal = GetConsoleMode(input, &saved) != 0;
    if (terminal) {
        std::cerr << prompt << std::flush;
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        SetConsoleMode(input, saved);
        // The Enter key was not echoed, so the line is ended here.
        std::cerr << "\n" << std::flush;
    }
    if (!read && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace console

#endif
