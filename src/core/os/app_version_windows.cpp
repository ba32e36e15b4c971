/*
 * Reads the ProductVersion string from an executable's version resource. runningProductVersion
 * looks up its own path, passes it as wide text to productVersionOfWide and cuts the result at
 * "+", while productVersionOf widens a given path first and returns the string uncut. A Windows
 * call that fails gives nothing instead of an exception.
 */
#ifdef _WIN32

#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <vector>

#include "os/app_version.h"
#include "os/win_text.h"

namespace {

std::optional<std::wstring> runningExecutablePath() {
    // Long paths do not fit MAX_PATH: grow until the whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A cut name fills the buffer and returns its full size, so only a smaller length proves
        // the path is whole.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        // Doubling from 260 passes 16640 and stops at 33280, the first size at or above 32768.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> productVersionOfWide(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* translations = nullptr;
    UINT translationsSize = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translations,
                        &translationsSize)) {
        return std::nullopt;
    }
    const auto* table = static_cast<const Translation*>(translations);
    // Each entry takes 4 bytes, so a size of 8 gives two languages; the first one with a
    // ProductVersion wins.
    for (UINT i = 0; i < translationsSize / sizeof(Translation); ++i) {
        wchar_t key[64];
        // Language 0x0409 with code page 0x04b0 gives the key part "040904b0"; the zero padding
        // keeps it eight digits long.
        std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", table[i].language,
                      table[i].codePage);
        void* value = nullptr;
        UINT length = 0;
        // The value points into data, so it must be copied before data goes away.
        if (VerQueryValueW(data.data(), key, &value, &length) && value) {
            // The length may or may not count the terminating NUL.
            std::wstring text(static_cast<const wchar_t*>(value), length);
            const std::size_t end = text.find(L'\0');
            if (end != std::wstring::npos) text.resize(end);
            return win_text::narrow(text);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> productVersionOf(const std::string& executablePath) {
    try {
        return productVersionOfWide(win_text::widen(executablePath));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::optional<std::string> runningProductVersion() {
    const std::optional<std::wstring> path = runningExecutablePath();
    if (!path) return std::nullopt;
    const std::optional<std::string> version = productVersionOfWide(*path);
    if (!version) return std::nullopt;
    return stripBuildMetadata(*version);
}

#endif
