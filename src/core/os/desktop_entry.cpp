/*
 * Builds the text of a desktop entry in two layers of escaping. Each program argument is first
 * quoted by the rules of the Exec key, the joined command line then gets the escapes that string
 * values need, and text() puts the finished values behind their keys. Input that cannot be written
 * is refused with an exception, so no partial entry is returned.
 */
#include "os/desktop_entry.h"

#include <QStringDecoder>

#include <stdexcept>
#include <string_view>

namespace {

void requireText(const std::string& value) {
    // Stateless makes a sequence cut off at the end of the text count as an error; otherwise the
    // decoder would keep it and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder decodes once its result is taken as text.
    (void)QString(
        decoder.decode(QByteArrayView(value.data(), static_cast<qsizetype>(value.size()))));
    if (decoder.hasError()) throw std::invalid_argument("Text is not UTF-8");
}

bool isControl(char c) {
    // Where char is signed, the bytes of multibyte UTF-8 characters are negative and would pass
    // for control characters without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The characters that make an Exec argument need quotes.
bool isReserved(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

}  // namespace

namespace desktop_entry {

std::string escapeValue(const std::string& value) {
    requireText(value);
    std::string escaped;
    escaped.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case ' ':
                // Readers drop the blanks after "=": a leading one is kept as an escape.
                escaped += escaped.empty() ? "\\s" : " ";
                break;
            default:
                if (isControl(c)) throw std::invalid_argument("Text holds a control character");
                escaped += c;
        }
    }
    return escaped;
}

std::string quoteExecArgument(const std::string& argument) {
    requireText(argument);
    // An empty argument has to be written as "", or it would vanish between the blanks.
    bool needsQuotes = argument.empty();
    std::string body;
    for (const char c : argument) {
        // A line end or tab would reach the program only through the value's escapes, which
        // not every reader applies inside quotes: refused rather than guessed.
        if (isControl(c)) throw std::invalid_argument("Argument holds a control character");
        if (isReserved(c)) needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
        if (c == '%') body += '%';
        body += c;
    }
    if (!needsQuotes) return body;
    std::string quoted;
    quoted.reserve(body.size() + 2);
    quoted += '"';
    quoted += body;
    quoted += '"';
    return quoted;
}

std::string execValue(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty()) throw std::invalid_argument("The program name is empty");
    std::string line = quoteExecArgument(program);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteExecArgument(argument);
    }
    // Quoting comes first and the value's escapes last, because a reader undoes them in the
    // opposite order. The argument $5 is quoted as "\$5" and stands in the file as "\\$5".
    return escapeValue(line);
}

std::string text(const Launcher& launcher) {
    std::string entry = "[Desktop Entry]\nType=Application\n";
    const auto add = [&entry](const char* key, const std::string& value) {
        entry += key;
        entry += '=';
        entry += value;
        entry += '\n';
    };
    // Escaped values hold no raw line end, so a name cannot start a key of its own.
    add("Name", escapeValue(launcher.name.empty() ? launcher.appId : launcher.name));
    add("Exec", execValue(launcher.program, launcher.arguments));
    if (!launcher.workingDir.empty()) add("Path", escapeValue(launcher.workingDir));
    if (launcher.icon) add("Icon", escapeValue(*launcher.icon));
    add("Terminal", "false");
    add("X-Tovik-App-Id", escapeValue(launcher.appId));
    return entry;
}

}  // namespace desktop_entry
