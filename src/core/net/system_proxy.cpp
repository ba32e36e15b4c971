/*
 * Turns the Windows proxy settings into one proxy URL for a request, or an empty string for a
 * direct connection. The caller first asks environmentNamesProxy whether the environment already
 * decides; if not, systemProxyFor picks the proxy for the scheme and then lets the bypass list
 * veto it. Both lists go through the same splitter, and hosts are brought to one normal form
 * before they are compared. The code keeps no state between calls; only the environment check
 * reads anything beyond its arguments.
 */
#include "net/system_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isSeparator(char c) {
    return c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The non-empty entries of a Windows list: ';' between entries, white space around them, and
// commas, which no host name holds, taken as separators too.
std::vector<std::string> listEntries(const std::string& list) {
    std::vector<std::string> entries;
    std::string entry;
    for (const char c : list) {
        if (!isSeparator(c)) {
            entry += c;
        } else if (!entry.empty()) {
            entries.push_back(std::move(entry));
            // A moved-from string has an unspecified value, so it is cleared before the next entry
            // is collected.
            entry.clear();
        }
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

std::string withProxyScheme(const std::string& address) {
    // Windows names a proxy by host and port; libcurl takes that as plain http too, but saying so
    // keeps the URL's meaning obvious where it is used.
    return address.find("://") == std::string::npos ? "http://" + address : address;
}

// Host names are compared in lower case, without IPv6 brackets and without a final dot.
std::string normalisedHost(std::string host) {
    host = lowerCase(host);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Exactly four dot-separated groups of one to three digits, each at most 255. The digit and length
// checks come first, so std::stoi can neither throw nor overflow.
bool isIpv4Literal(const std::string& host) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part =
            std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
        if (!isDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// Expects a normalised host, hence "::1" without brackets. The full IPv4 check keeps a name such
// as "127.example.com" from passing as loopback.
bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" ||
           (isIpv4Literal(host) && host.rfind("127.", 0) == 0);
}

// "*" matches any run of characters, dots included; everything else matches itself.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    // Only the latest "*" is remembered. On a mismatch it takes one more character and matching
    // resumes behind it: "*.corp" against "a.b.corp" first tries the dot after "a", fails at "b",
    // and ends with the star covering "a.b".
    std::size_t starAt = std::string_view::npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starText = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// One bypass entry, already in lower case, against a normalised host.
bool entryMatches(std::string entry, const std::string& scheme, const std::string& host, int port) {
    if (entry == "<local>") {
        // A name with no dot, such as "intranet", is local; the colon test keeps out IPv6
        // addresses, which have no dots either.
        return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
    }
    const std::size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string::npos) {
        if (entry.substr(0, schemeEnd) != scheme) return false;
        entry.erase(0, schemeEnd + 3);
    }
    // A port after the host: "intranet:8080", "[::1]:8080". A bare IPv6 address has colons
    // but no port.
    const std::size_t colon = entry.rfind(':');
    // With brackets, a port's colon must directly follow "]"; without them, it must be the only
    // colon. So "[::1]:8080" has a port, while "[::1]" and "::1" have none.
    const bool bracketed = !entry.empty() && entry.front() == '[';
    if (colon != std::string::npos &&
        (bracketed ? entry[colon - 1] == ']' : entry.find(':') == colon)) {
        const std::string portText = entry.substr(colon + 1);
        // At most five digits keeps std::stoi in range. An entry without a port skips this test
        // and matches every port.
        if (!isDigits(portText) || portText.size() > 5 || std::stoi(portText) != port) return false;
        entry.erase(colon);
    }
    return wildcardMatch(normalisedHost(entry), host);
}

}  // namespace

std::string proxyServerFor(const std::string& proxyServer, const std::string& scheme) {
    const std::string wanted = lowerCase(scheme);
    std::string general;
    for (const std::string& entry : listEntries(proxyServer)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (general.empty()) general = entry;
            continue;
        }
        const std::string address = entry.substr(equals + 1);
        if (lowerCase(entry.substr(0, equals)) == wanted && !address.empty()) {
            return withProxyScheme(address);
        }
    }
    return general.empty() ? std::string() : withProxyScheme(general);
}

bool bypassesProxy(const std::string& bypassList, const std::string& scheme,
                   const std::string& host, int port) {
    const std::string wanted = normalisedHost(host);
    const std::string lowerScheme = lowerCase(scheme);
    // Lowering the whole list here meets entryMatches' precondition and lets "<-loopback>" be
    // found in any case.
    const std::vector<std::string> entries = listEntries(lowerCase(bypassList));
    const bool loopbackProxied =
        std::find(entries.begin(), entries.end(), "<-loopback>") != entries.end();
    // Loopback hosts go direct without being listed. "<-loopback>" removes only this default; the
    // other entries can still exempt them.
    if (!loopbackProxied && isLoopback(wanted)) return true;
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        return entryMatches(entry, lowerScheme, wanted, port);
    });
}

std::string systemProxyFor(const SystemProxySettings& settings, const std::string& scheme,
                           const std::string& host, int port) {
    const std::string proxy = proxyServerFor(settings.proxyServer, scheme);
    if (proxy.empty() || bypassesProxy(settings.bypassList, scheme, host, port)) return {};
    return proxy;
}

bool environmentNamesProxy(const std::string& scheme) {
    const std::string lower = lowerCase(scheme);
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::vector<std::string> names = {lower + "_proxy"};
    // For http only the lower-case name counts, as in libcurl, because CGI servers fill HTTP_PROXY
    // from a client's "Proxy" header.
    if (lower != "http") names.push_back(upper + "_PROXY");
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // A variable set to an empty value counts as naming no proxy.
        return value != nullptr && *value != '\0';
    });
}
