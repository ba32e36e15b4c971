#pragma once

#include <string>

// Paths as the tests spell them ("/" between folders) and as the system spells them.

// "/" between folders on every system.
inline std::string withForwardSlashes(std::string text) {
#ifdef _WIN32
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
#endif
    return text;
}

// The system's own separator between folders: "\" on Windows.
inline std::string nativePath(std::string text) {
#ifdef _WIN32
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
#endif
    return text;
}
