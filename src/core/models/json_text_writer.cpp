#include "models/json_text_writer.h"

#include <algorithm>

JsonTextWriter& JsonTextWriter::key(std::string_view key) {
    next();
    quoted(key);
    _out += ": ";
    return *this;
}

JsonTextWriter& JsonTextWriter::element() {
    next();
    return *this;
}

void JsonTextWriter::beginObject() { open('{'); }
void JsonTextWriter::endObject() { close('}'); }
void JsonTextWriter::beginArray() { open('['); }
void JsonTextWriter::endArray() { close(']'); }

void JsonTextWriter::value(std::string_view text) { quoted(text); }
void JsonTextWriter::value(bool flag) { _out += flag ? "true" : "false"; }
void JsonTextWriter::value(std::int64_t number) { _out += std::to_string(number); }
void JsonTextWriter::value(std::nullptr_t) { _out += "null"; }

void JsonTextWriter::json(const nlohmann::ordered_json& json) {
    const std::string text = json.dump(2, ' ', false);
    for (const char c : text) {
        _out += c;
        // Line breaks in dumped text are all layout: strings have theirs escaped.
        if (c == '\n') _out.append(2 * _first.size(), ' ');
    }
}

void JsonTextWriter::open(char bracket) {
    _out += bracket;
    _first.push_back(true);
}

void JsonTextWriter::close(char bracket) {
    const bool empty = _first.back();
    _first.pop_back();
    if (!empty) {
        _out += '\n';
        _out.append(2 * _first.size(), ' ');
    }
    _out += bracket;
}

void JsonTextWriter::next() {
    _out += _first.back() ? "\n" : ",\n";
    _first.back() = false;
    _out.append(2 * _first.size(), ' ');
}

// Text that needs no escaping is copied; anything else (quotes, backslashes, control
// characters, bytes beyond ASCII, which must also be valid UTF-8) goes through the library's
// writer, so that the escapes and the errors stay its own.
void JsonTextWriter::quoted(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
        _out += '"';
        _out += text;
        _out += '"';
    } else {
        _out += nlohmann::ordered_json(std::string(text)).dump();
    }
}
