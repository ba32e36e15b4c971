#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors.h"

// Strict readers shared by every document the launcher reads: a missing key or JSON null
// gives the caller's default, a value of any other type than the expected one throws
// JsonTypeError naming the key, the expected type and the actual type.
namespace json_read {

using Json = nlohmann::ordered_json;

// Documents nested deeper than this are refused while parsing.
inline constexpr int kMaxDepth = 256;

// Parses JSON text like Json::parse (syntax errors throw nlohmann's parse_error) but refuses
// documents nested deeper than kMaxDepth with JsonDepthError.
Json parse(const std::string& text);

[[noreturn]] void throwTypeError(std::string_view key, const char* expected, const Json& actual);

// The value under key, or nullptr when the key is missing or null.
const Json* find(const Json& object, std::string_view key);

std::optional<std::string> optString(const Json& object, std::string_view key);
std::string string(const Json& object, std::string_view key, std::string_view fallback);
bool boolean(const Json& object, std::string_view key, bool fallback);
// A JSON integer (a number written without fraction or exponent) that fits 64 bits.
std::optional<std::int64_t> optInteger(const Json& object, std::string_view key);
// The object under key, or an empty object when missing or null. Not a copy: valid as long
// as the document.
const Json& object(const Json& object, std::string_view key);
// The array under key, or an empty array when missing or null; not a copy either.
const Json& array(const Json& object, std::string_view key);
// The array under key whose every element must be a string.
std::vector<std::string> stringList(const Json& object, std::string_view key);
// The array under key whose every element must be an object (null included: wrong type).
std::vector<Json> objectList(const Json& object, std::string_view key);
// Visits each element of the array under key, in order, without copying; each must be an
// object, as for objectList.
void forEachObject(const Json& object, std::string_view key,
                   const std::function<void(const Json&)>& visit);
// Type tests for keys whose value is not kept.
void expectString(const Json& object, std::string_view key);
void expectArray(const Json& object, std::string_view key);
void expectObject(const Json& object, std::string_view key);
void expectInteger(const Json& object, std::string_view key);
// Requires the whole document to be an object.
void requireObject(const Json& document, std::string_view what);
// Converts an array of strings, failing on any other element type.
std::vector<std::string> toStringList(const Json& array, std::string_view what);

}  // namespace json_read
