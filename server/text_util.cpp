/*
 * Converts between raw bytes, times and the text forms used on the wire. utcTimestamp and httpDate
 * both go through utc(), and parseHttpDate reverses httpDate. The base64url pair share one
 * alphabet, which the encoder looks up and the decoder works out by ranges, so the two must change
 * together. randomHex passes its bytes through toHex. The functions keep no state between calls,
 * and the parsers report bad input as nullopt instead of throwing.
 */
#include "text_util.h"

#include <openssl/rand.h>

#include <QString>

#include <ctime>
#include <stdexcept>
#include <vector>

namespace text_util {

namespace {

std::tm utc(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return parts;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string utcTimestamp(std::int64_t secondsSinceEpoch) {
    const std::tm parts = utc(secondsSinceEpoch);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::string httpDate(std::int64_t secondsSinceEpoch) {
    // Names come from fixed tables indexed by tm_wday (0 is Sunday) and tm_mon (0 is January), so
    // the process locale cannot change them.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm parts = utc(secondsSinceEpoch);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[parts.tm_wday], parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

std::optional<std::int64_t> parseHttpDate(const std::string& text) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char day[4] = {}, month[4] = {};
    int date = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read but does not count among the 7 conversions. If "GMT"
    // is missing, sscanf still returns 7 but `used` stays 0, so the size comparison rejects the
    // text; it also rejects trailing characters.
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", day, &date, month, &year, &hour,
                    &minute, &second, &used) != 7 ||
        static_cast<std::size_t>(used) != text.size()) {
        return std::nullopt;
    }
    std::tm parts{};
    // -1 marks "no month matched", since 0 already means January.
    parts.tm_mon = -1;
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(month) == kMonths[i]) parts.tm_mon = i;
    }
    // Second 60 is let through for a leap second; timegm carries it into the next minute.
    if (parts.tm_mon < 0 || date < 1 || date > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    parts.tm_mday = date;
    parts.tm_year = year - 1900;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&parts));
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups of four, which is enough room for the unpadded result.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise widen to a
        // negative number and spoil the neighbouring bits.
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += kAlphabet[value >> 6 & 63];
        out += kAlphabet[value & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One left-over byte gives two characters and two give three. "M" (77) gives 77 >> 2 = 19,
        // "T", then its low two bits shifted up, 16, "Q": "TQ".
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        if (rest == 2) out += kAlphabet[value >> 6 & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // A single character beyond whole groups carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        if (c >= '0' && c <= '9') digit = c - '0' + 52;
        if (c == '-') digit = 62;
        if (c == '_') digit = 63;
        if (digit < 0) return std::nullopt;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // `bits` counts the low bits of `value` not yet written; older bits above them are masked
        // off or shifted out. For "TQ", 19 * 64 + 16 = 1232 with 12 bits; 1232 >> 4 = 77, "M", and
        // the 4 bits left are zero. "TR" leaves a 1 there and is refused.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    // Left-over bits must be zero, so each token has exactly one spelling.
    if ((value & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string toHex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    // Any result but 1 throws, so the zero-filled buffer is never returned as if it were random.
    // 16 bytes give 32 digits.
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    return toHex(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

std::string validUtf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string cutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte dropped, in range because the text is longer than maxBytes. For
    // "aé" (61 C3 A9) and maxBytes 2, A9 is a continuation byte, so end moves to 1 and "a"
    // remains.
    std::size_t end = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the first byte of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

bool isSafeName(const std::string& name) {
    // Refusing a leading dot also rules out "." and "..".
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace text_util
