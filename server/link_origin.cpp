#include "link_origin.h"

#include <algorithm>
#include <cctype>

namespace {

// A host name or address with an optional port, and nothing that could end a URL's origin.
bool isPlainHost(const std::string& host) {
    return !host.empty() && host.size() <= 255 &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           });
}

// The first value of a header that proxies may have made a list ("https, http"): the one the
// proxy nearest the client wrote.
std::string firstValue(const std::string& header) {
    std::string value = header.substr(0, header.find(','));
    const auto start = value.find_first_not_of(" \t");
    const auto end = value.find_last_not_of(" \t");
    return start == std::string::npos ? "" : value.substr(start, end - start + 1);
}

}  // namespace

LinkOrigin::LinkOrigin(std::string publicUrl, const std::vector<std::string>& trustedProxies)
    : _publicUrl(std::move(publicUrl)) {
    for (const std::string& text : trustedProxies) {
        if (const auto address = IpAddress::parse(text)) _trustedProxies.push_back(*address);
    }
}

bool LinkOrigin::_trusted(const httplib::Request& request) const {
    const auto peer = IpAddress::parse(request.remote_addr);
    return peer && std::find(_trustedProxies.begin(), _trustedProxies.end(), *peer) !=
                       _trustedProxies.end();
}

std::string LinkOrigin::of(const httplib::Request& request, const std::string& fallback) const {
    if (!_publicUrl.empty()) return _publicUrl;
    std::string scheme = "http";
    std::string host = request.get_header_value("Host");
    if (_trusted(request)) {
        std::string proto = firstValue(request.get_header_value("X-Forwarded-Proto"));
        std::transform(proto.begin(), proto.end(), proto.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (proto == "https" || proto == "http") scheme = proto;
        const std::string forwardedHost = firstValue(request.get_header_value("X-Forwarded-Host"));
        if (isPlainHost(forwardedHost)) host = forwardedHost;
    }
    return scheme + "://" + (isPlainHost(host) ? host : fallback);
}
