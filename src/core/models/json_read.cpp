#include "models/json_read.h"

#include <limits>
#include <unordered_map>
#include <type_traits>
#include <utility>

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

// The members of an object being read, kept apart until the object ends and then moved into
// it at once. ordered_json finds a key by a linear search, which makes an object of thousands
// of members (installed apps) quadratic to read, and its vector of pairs with constant keys
// copies every member whenever it grows; here keys are found through an index once there are
// many, and members are moved.
class OpenObject {
public:
    // The value of key, emptied when the key was already there (it keeps its first place and
    // takes the last value, as nlohmann's own parser does), or of a new last member. Valid
    // until the next call.
    Json* member(std::string key) {
        const std::size_t at = position(key);
        if (at < _members.size()) {
            _members[at].second = nullptr;
            return &_members[at].second;
        }
        if (!_index.empty() || _members.size() + 1 >= kIndexFrom) {
            if (_index.empty()) {
                for (std::size_t i = 0; i < _members.size(); ++i) {
                    _index.emplace(_members[i].first, i);
                }
            }
            _index.emplace(key, _members.size());
        }
        _members.emplace_back(std::move(key), nullptr);
        return &_members.back().second;
    }

    void moveInto(Json& object) {
        auto& members = object.get_ref<Json::object_t&>();
        // The vector under ordered_map: its own insert would search for each key again.
        Json::object_t::Container& vector = members;
        vector.reserve(_members.size());
        for (auto& [key, value] : _members) vector.emplace_back(std::move(key), std::move(value));
    }

private:
    static constexpr std::size_t kIndexFrom = 16;

    // The key's position, or size() when it is new.
    std::size_t position(const std::string& key) const {
        if (!_index.empty()) {
            const auto found = _index.find(key);
            return found == _index.end() ? _members.size() : found->second;
        }
        std::size_t i = 0;
        while (i < _members.size() && _members[i].first != key) ++i;
        return i;
    }

    std::vector<std::pair<std::string, Json>> _members;
    std::unordered_map<std::string, std::size_t> _index;
};

// A SAX handler that builds the document like nlohmann's DOM parser, but with OpenObject's
// key lookup, and moving strings out of the parser rather than copying them.
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : _root(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) {
        _open.push_back({place(Json::value_t::object), OpenObject()});
        return true;
    }
    bool key(Json::string_t& key) {
        _slot = _open.back().object->member(std::move(key));
        return true;
    }
    bool start_array(std::size_t) {
        _open.push_back({place(Json::value_t::array), std::nullopt});
        return true;
    }
    bool end_object() {
        _open.back().object->moveInto(*_open.back().value);
        return close();
    }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        // A number too large for a double is refused like any other text that is not JSON
        // the launcher can read, not with the library's out_of_range.
        if constexpr (std::is_same_v<Exception, Json::out_of_range>) {
            throw Json::parse_error::create(101, position, "a number is out of range", nullptr);
        }
        throw error;
    }

private:
    struct Open {
        Json* value;
        std::optional<OpenObject> object;  // absent for an array
    };

    bool close() {
        _open.pop_back();
        return true;
    }

    template <typename Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    template <typename Value>
    Json* place(Value&& value) {
        if (_open.empty()) {
            _root = Json(std::forward<Value>(value));
            return &_root;
        }
        const Open& open = _open.back();
        if (!open.object) {
            auto& elements = open.value->get_ref<Json::array_t&>();
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *_slot = Json(std::forward<Value>(value));
        return _slot;
    }

    Json& _root;
    std::vector<Open> _open;
    Json* _slot = nullptr;
};

}  // namespace

Json parse(const std::string& text) {
    // Checked before parsing rather than while parsing, so that a document too deep is refused
    // as such wherever its syntax goes wrong.
    checkNesting(text);
    Json document;
    DomBuilder builder(document);
    Json::sax_parse(text, &builder);
    return document;
}

void throwTypeError(std::string_view key, const char* expected, const Json& actual) {
    throw JsonTypeError("type error: '" + std::string(key) + "' must be " + expected + ", got " +
                        typeName(actual));
}

const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> optString(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwTypeError(key, "a string", *value);
    return value->get_ref<const std::string&>();
}

std::string string(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* value = find(object, key);
    if (!value) return std::string(fallback);
    if (!value->is_string()) throwTypeError(key, "a string", *value);
    return value->get_ref<const std::string&>();
}

bool boolean(const Json& object, std::string_view key, bool fallback) {
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throwTypeError(key, "a boolean", *value);
    return value->get<bool>();
}

std::optional<std::int64_t> optInteger(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!isInteger(*value)) throwTypeError(key, "an integer", *value);
    return value->get<std::int64_t>();
}

const Json& object(const Json& object, std::string_view key) {
    static const Json empty = Json::object();
    const Json* value = find(object, key);
    if (!value) return empty;
    if (!value->is_object()) throwTypeError(key, "an object", *value);
    return *value;
}

const Json& array(const Json& object, std::string_view key) {
    static const Json empty = Json::array();
    const Json* value = find(object, key);
    if (!value) return empty;
    if (!value->is_array()) throwTypeError(key, "an array", *value);
    return *value;
}

std::vector<std::string> toStringList(const Json& list, std::string_view what) {
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const Json& element : list) {
        if (!element.is_string())
            throwTypeError(std::string(what) + " element", "a string", element);
        result.push_back(element.get_ref<const std::string&>());
    }
    return result;
}

std::vector<std::string> stringList(const Json& object, std::string_view key) {
    return toStringList(array(object, key), key);
}

std::vector<Json> objectList(const Json& object, std::string_view key) {
    std::vector<Json> result;
    forEachObject(object, key, [&](const Json& element) { result.push_back(element); });
    return result;
}

void forEachObject(const Json& object, std::string_view key,
                   const std::function<void(const Json&)>& visit) {
    for (const Json& element : array(object, key)) {
        if (!element.is_object())
            throwTypeError(std::string(key) + " element", "an object", element);
        visit(element);
    }
}

void expectString(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (value && !value->is_string()) throwTypeError(key, "a string", *value);
}
void expectArray(const Json& object, std::string_view key) { array(object, key); }
void expectObject(const Json& obj, std::string_view key) { object(obj, key); }
void expectInteger(const Json& object, std::string_view key) { optInteger(object, key); }

void requireObject(const Json& document, std::string_view what) {
    if (!document.is_object()) throwTypeError(what, "an object", document);
}

}  // namespace json_read
