// The version order over any two texts (split at the first NUL): it must be a consistent answer
// whichever side each text is on, and every text equals itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "services/launcher_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string a = input.substr(0, split);
    const std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);

    const int order = compareVersions(a, b);
    FUZZ_CHECK(order == -1 || order == 0 || order == 1);
    FUZZ_CHECK(compareVersions(b, a) == -order);
    FUZZ_CHECK(compareVersions(a, a) == 0);
    return 0;
}
