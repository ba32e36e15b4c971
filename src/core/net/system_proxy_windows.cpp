#ifdef _WIN32

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include "net/system_proxy.h"
#include "os/win_text.h"

namespace {

// Takes a string that WinHTTP allocated for the caller, and frees it.
std::string takeGlobalString(LPWSTR text) {
    if (!text) return {};
    const std::string utf8 = win_text::narrow(text);
    GlobalFree(text);
    return utf8;
}

}  // namespace

std::optional<SystemProxySettings> readSystemProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    SystemProxySettings settings;
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigUrl = takeGlobalString(config.lpszAutoConfigUrl);
    settings.proxyServer = takeGlobalString(config.lpszProxy);
    settings.bypassList = takeGlobalString(config.lpszProxyBypass);
    return settings;
}

#endif
