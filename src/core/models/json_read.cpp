#include "models/json_read.h"

#include <limits>

namespace json_read {

namespace {

const char* typeName(const Json& value) {
    if (value.is_number_float()) return "number with a fraction";
    return value.type_name();
}

bool isInteger(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            return value.get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        }
        return true;
    }
    return false;
}

}  // namespace

namespace {

// The deepest nesting of arrays and objects in the text, in one pass over its bytes. Strings
// are skipped, escapes included; a malformed text is left to the parser to report.
void checkNesting(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                throw JsonDepthError("JSON document is nested more than " +
                                     std::to_string(kMaxDepth) + " levels deep");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

}  // namespace

Json parse(const std::string& text) {
    // Checked before parsing rather than in a parser callback: the callback parser is several
    // times slower than the plain one on a large catalog.
    checkNesting(text);
    return Json::parse(text);
}

void throwTypeError(const std::string& key, const char* expected, const Json& actual) {
    throw JsonTypeError("type error: '" + key + "' must be " + expected + ", got " +
                        typeName(actual));
}

const Json* find(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> optString(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwTypeError(key, "a string", *value);
    return value->get<std::string>();
}

std::string string(const Json& object, const std::string& key, const std::string& fallback) {
    return optString(object, key).value_or(fallback);
}

bool boolean(const Json& object, const std::string& key, bool fallback) {
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throwTypeError(key, "a boolean", *value);
    return value->get<bool>();
}

std::optional<std::int64_t> optInteger(const Json& object, const std::string& key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!isInteger(*value)) throwTypeError(key, "an integer", *value);
    return value->get<std::int64_t>();
}

const Json& object(const Json& object, const std::string& key) {
    static const Json empty = Json::object();
    const Json* value = find(object, key);
    if (!value) return empty;
    if (!value->is_object()) throwTypeError(key, "an object", *value);
    return *value;
}

const Json& array(const Json& object, const std::string& key) {
    static const Json empty = Json::array();
    const Json* value = find(object, key);
    if (!value) return empty;
    if (!value->is_array()) throwTypeError(key, "an array", *value);
    return *value;
}

std::vector<std::string> toStringList(const Json& list, const std::string& what) {
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const Json& element : list) {
        if (!element.is_string()) throwTypeError(what + " element", "a string", element);
        result.push_back(element.get<std::string>());
    }
    return result;
}

std::vector<std::string> stringList(const Json& object, const std::string& key) {
    return toStringList(array(object, key), key);
}

std::vector<Json> objectList(const Json& object, const std::string& key) {
    std::vector<Json> result;
    forEachObject(object, key, [&](const Json& element) { result.push_back(element); });
    return result;
}

void forEachObject(const Json& object, const std::string& key,
                   const std::function<void(const Json&)>& visit) {
    for (const Json& element : array(object, key)) {
        if (!element.is_object()) throwTypeError(key + " element", "an object", element);
        visit(element);
    }
}

void expectString(const Json& object, const std::string& key) { optString(object, key); }
void expectArray(const Json& object, const std::string& key) { array(object, key); }
void expectObject(const Json& obj, const std::string& key) { object(obj, key); }
void expectInteger(const Json& object, const std::string& key) { optInteger(object, key); }

void requireObject(const Json& document, const std::string& what) {
    if (!document.is_object()) throwTypeError(what, "an object", document);
}

}  // namespace json_read
