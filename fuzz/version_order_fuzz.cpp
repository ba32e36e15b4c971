// The version order over any three texts (split at the first two NULs; missing ones are
// empty): it must be a consistent answer whichever side each text is on, every text equals
// itself, and the order is transitive, so that picking the highest of many versions does not
// depend on the order they are looked at in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "services/launcher_version.h"

namespace {

// The input's next text up to a NUL (or its end), consumed.
std::string nextText(std::string& rest) {
    const std::size_t split = rest.find('\0');
    const std::string text = rest.substr(0, split);
    rest = split == std::string::npos ? std::string() : rest.substr(split + 1);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string a = nextText(rest);
    const std::string b = nextText(rest);
    const std::string c = nextText(rest);

    const int ab = compareVersions(a, b);
    FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
    FUZZ_CHECK(compareVersions(b, a) == -ab);
    FUZZ_CHECK(compareVersions(a, a) == 0);

    const int bc = compareVersions(b, c);
    const int ac = compareVersions(a, c);
    if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0);
    if (ab >= 0 && bc >= 0) FUZZ_CHECK(ac >= 0);
    if (ab == 0 && bc == 0) FUZZ_CHECK(ac == 0);
    return 0;
}
