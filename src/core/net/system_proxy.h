#pragma once

#include <optional>
#include <string>

// The user's proxy settings as Windows keeps them (Internet Options, "Use a proxy server"), and
// how one request's URL is matched against them. The matching is plain text work and runs on
// every platform; only reading the settings needs Windows.
struct SystemProxySettings {
    // "host:port" for every scheme, or one entry per scheme: "http=h1:p1;https=h2:p2;ftp=h3:p3".
    // Empty when no fixed proxy is set.
    std::string proxyServer;
    // Hosts that go direct, separated by ';' or white space: "*.example.com;10.*;<local>".
    std::string bypassList;
    // Automatic configuration (WPAD detection, a PAC script's address). Read so that callers can
    // tell it is there; requests do not follow it.
    bool autoDetect = false;
    std::string autoConfigUrl;
};

// The proxy that `proxyServer` names for URLs of `scheme` ("http" or "https"), in libcurl's form
// ("http://host:port"), or "" when it names none: the scheme's own entry, else an entry without a
// scheme. Entries for other schemes (ftp, socks) are not used.
std::string proxyServerFor(const std::string& proxyServer, const std::string& scheme);

// Whether a request to scheme://host:port goes direct by `bypassList`, with the Windows rules:
// entries match the host without regard to case, "*" stands for any run of characters, an entry
// may name a scheme ("https://*.corp") or a port ("intranet:8080") that must match too, "<local>"
// matches host names without a dot, and loopback hosts (localhost, 127.x.x.x, ::1) always go
// direct unless the list holds "<-loopback>". `host` may carry IPv6 brackets.
bool bypassesProxy(const std::string& bypassList, const std::string& scheme,
                   const std::string& host, int port);

// The proxy for one request by the user's settings, in libcurl's form, or "" to go direct.
std::string systemProxyFor(const SystemProxySettings& settings, const std::string& scheme,
                           const std::string& host, int port);

// Whether the process environment names a proxy that libcurl uses for `scheme`: http_proxy (only
// lower case: a CGI program may get HTTP_PROXY from a request header), https_proxy or
// HTTPS_PROXY, all_proxy or ALL_PROXY. Set and not empty.
bool environmentNamesProxy(const std::string& scheme);

#ifdef _WIN32
// The current user's settings (WinHttpGetIEProxyConfigForCurrentUser); none when Windows cannot
// tell them.
std::optional<SystemProxySettings> readSystemProxySettings();
#endif
