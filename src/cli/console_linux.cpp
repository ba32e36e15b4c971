/*
 * Implements the console functions with POSIX terminal calls, switching echo off around the
 * reading of a secret and restoring the saved settings afterwards.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "console.h"

namespace console {

void prepare() {}

int errorTerminalWidth() {
    if (!isatty(STDERR_FILENO)) return 0;
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    // A terminal that reports no width still gets a usable one, since 0 means "not a terminal".
    return 80;
}

bool inputIsTerminal() { return isatty(STDIN_FILENO); }

std::optional<std::string> readSecretLine(const std::string& prompt) {
    termios saved{};
    // Echo is touched only if the current settings were read, so there is something to restore.
    const bool terminal = inputIsTerminal() && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << prompt << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n" << std::flush;
    }
    // An empty line is returned as an empty string; nullopt means the input ended.
    if (!read && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace console
