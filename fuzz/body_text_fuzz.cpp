// The decoding of response bodies over any head and body: the input's first line is the
// Content-Type (and, read as a number, the Content-Length), the rest the body. Invalid bytes
// are refused with DecodingError; whatever is accepted is valid UTF-8, and cutting it for an
// error message keeps it valid UTF-8 with no half character.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "errors.h"
#include "fuzz_check.h"
#include "net/http_client.h"
#include "services/api_service.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            point = (point << 6) | (byte(i + k) & 0x3F);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000)) return false;
        if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

void checkCut(const std::string& text, std::ptrdiff_t limit) {
    const std::string cut = firstCharacters(text, limit);
    FUZZ_CHECK(isUtf8(cut));
    if (cut == text) return;
    FUZZ_CHECK(cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "...") == 0);
    // The decoder drops a leading byte order mark, which the user never sees.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string shown = text.rfind(bom, 0) == 0 ? text.substr(bom.size()) : text;
    FUZZ_CHECK(shown.rfind(cut.substr(0, cut.size() - 3), 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string head = input.substr(0, lineEnd);
    const std::string body =
        lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    const std::optional<std::int64_t> length = httpContentLength({{"Content-Length", head}});
    FUZZ_CHECK(!length || *length >= 0);

    for (const std::optional<std::string>& contentType :
         {std::optional<std::string>(head), std::optional<std::string>()}) {
        std::string text;
        try {
            text = decodeBodyText(body, contentType);
        } catch (const DecodingError&) {
            continue;
        }
        FUZZ_CHECK(isUtf8(text));
        for (const std::ptrdiff_t limit : {1, 2, 3, 7, 200}) checkCut(text, limit);
    }
    return 0;
}
