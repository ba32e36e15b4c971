#pragma once

#include <string>
#include <vector>

// Arguments that a Windows command line has to quote with care: blanks, quotes, backslashes
// before quotes and at the end, empty, non-ASCII, shell syntax, a line break. Shared by the
// quoting tests on Linux and the process tests under wine.
inline const std::vector<std::string>& awkwardArguments() {
    static const std::vector<std::string> arguments = {
        "",
        "plain",
        "two words",
        "tab\there",
        "say \"hi\"",
        "\"",
        "\"\"",
        "back\\slash",
        "trailing\\",
        "trailing two\\\\",
        "C:\\Program Files\\App\\",
        "\\\"quoted backslash\\\"",
        "a\\\\\"b",
        "  lead and trail  ",
        "J\xC3\xB6rg \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",  // "Jörg € 日本"
        "&|<>^()%PATH%!TMP!",
        "line\nbreak",
    };
    return arguments;
}
