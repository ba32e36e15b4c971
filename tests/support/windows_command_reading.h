#pragma once

#include <optional>
#include <string>
#include <vector>

// How Windows reads back the command lines the launcher writes. Shared by the quoting tests and
// the quoting fuzz harness.

// CommandLineToArgvW's reading of the words after the program: blanks separate words outside
// quotes; 2n backslashes before a quote give n backslashes and the quote toggles quoting; 2n+1
// give n backslashes and a literal quote; other backslashes are literal.
inline std::vector<std::string> splitLikeWindows(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return words;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                word.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    word += line[i++];
                }
            }
        }
        words.push_back(word);
    }
}

// The interpreter's first pass over a command line, as far as our quoting lets it act: a %
// opens a name that ends at the next %; an empty name leaves the % and goes on from the second
// one; "cd:~," is the empty substring of the current folder. Any other name would be a variable
// taken from the argument, which the quoting must never let form: then the name is returned in
// `formed` and the result is nullopt.
inline std::optional<std::string> expandPercents(const std::string& line,
                                                 std::string* formed = nullptr) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != '%') {
            out += line[i++];
            continue;
        }
        const std::size_t close = line.find('%', i + 1);
        if (close == std::string::npos) {
            out += line.substr(i);
            break;
        }
        const std::string name = line.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += '%';
            i = close;
        } else if (name == "cd:~,") {
            i = close + 1;
        } else {
            if (formed) *formed = name;
            return std::nullopt;
        }
    }
    return out;
}
