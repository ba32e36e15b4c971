// The Windows path rules over any text: normalising twice changes nothing, and an archive entry
// name that is accepted always stays inside the folder it is unpacked into. An application's id
// or archive name accepted as a plain name is one segment that names no folder above.
#include <cstddef>
#include <cstdint>
#include <string>

#include "errors.h"
#include "files/win_path.h"
#include "fuzz_check.h"

namespace {

bool hasClimbingSegment(const std::string& path, char separator) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

void checkEntryName(const std::string& name, char separator) {
    std::string safe;
    try {
        safe = win_path::safeEntryName(name, separator);
    } catch (const InstallException&) {
        return;
    }
    if (safe.empty()) {
        FUZZ_CHECK(name.empty());
        return;
    }
    FUZZ_CHECK(!win_path::isRooted(safe));
    FUZZ_CHECK(!win_path::isAbsolute(safe));
    FUZZ_CHECK(safe.find(':') == std::string::npos);
    FUZZ_CHECK(safe.find('\0') == std::string::npos);
    FUZZ_CHECK(!hasClimbingSegment(safe, separator));
    FUZZ_CHECK(safe.find(separator == '/' ? '\\' : '/') == std::string::npos);
    FUZZ_CHECK(win_path::normalize(safe, separator) == safe);

    const std::string base = separator == '/' ? "/base/apps" : "C:\\base\\apps";
    const std::string joined =
        win_path::normalize(win_path::join(base, safe, separator), separator);
    FUZZ_CHECK(joined == base || joined.rfind(base + separator, 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    for (const char separator : {'\\', '/'}) {
        const std::string normal = win_path::normalize(path, separator);
        FUZZ_CHECK(!normal.empty());
        FUZZ_CHECK(win_path::normalize(normal, separator) == normal);
        FUZZ_CHECK(win_path::isRooted(normal) == win_path::isRooted(path) || path.empty());
        checkEntryName(path, separator);
    }
    if (win_path::isPlainName(path)) {
        // A NUL would end the name early for the system, which could then read "..".
        FUZZ_CHECK(path.find('\0') == std::string::npos);
        FUZZ_CHECK(win_path::safeEntryName(path, '/') == path);
    }
    return 0;
}
