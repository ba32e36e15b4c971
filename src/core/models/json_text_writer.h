#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Writes JSON text member by member, laid out exactly as nlohmann's dump(2, ' ', false): each
// member and element on its own line, indented two spaces a level, "{}" and "[]" when empty.
// For documents too large to build as JSON values first.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::string& out) : _out(out) {}

    // Starts the next member of the open object; its value follows.
    JsonTextWriter& key(std::string_view key);
    // Starts the next element of the open array; its value follows.
    JsonTextWriter& element();
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void value(std::string_view text);
    void value(bool flag);
    void value(std::int64_t number);
    void value(std::nullptr_t);
    // Any value, through the library's own writer, indented to this depth.
    void json(const nlohmann::ordered_json& json);

private:
    void open(char bracket);
    void close(char bracket);
    void next();
    void quoted(std::string_view text);

    std::string& _out;
    std::vector<bool> _first;  // per open object or array: nothing written in it yet
};
