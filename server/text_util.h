#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers shared by the server's pieces.
namespace text_util {

// The UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimestamp(std::int64_t secondsSinceEpoch);
// The HTTP date form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::int64_t secondsSinceEpoch);
// Reads the HTTP date form; nullopt for anything else.
std::optional<std::int64_t> parseHttpDate(const std::string& text);

// Unpadded base64url (RFC 4648 section 5).
std::string base64UrlEncode(std::string_view bytes);
// Strict: any character outside the alphabet, padding, or an impossible length gives nullopt.
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string toHex(std::string_view bytes);
// `bytes` bytes from the system's random source as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

// The bytes as UTF-8 text: every sequence that is not UTF-8 becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
// The longest start of a UTF-8 text within maxBytes that ends on a character boundary.
std::string cutUtf8(std::string text, std::size_t maxBytes);

// Letters, digits and "._+-", not starting with "." and at most 100 characters: safe as one
// folder name on every platform and in a URL path.
bool isSafeName(const std::string& name);

}  // namespace text_util
