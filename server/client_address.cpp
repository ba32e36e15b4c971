#include "client_address.h"

#include <algorithm>

namespace {

std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

}  // namespace

ClientAddress::ClientAddress(const std::vector<std::string>& trustedProxies) {
    for (const std::string& text : trustedProxies) {
        if (const auto address = IpAddress::parse(text)) _trustedProxies.push_back(*address);
    }
}

bool ClientAddress::_trusted(const std::string& address) const {
    const auto parsed = IpAddress::parse(address);
    return parsed && std::find(_trustedProxies.begin(), _trustedProxies.end(), *parsed) !=
                         _trustedProxies.end();
}

std::string ClientAddress::of(const httplib::Request& request) const {
    std::string client = request.remote_addr;
    if (!_trusted(client) || !request.has_header("X-Forwarded-For")) return client;
    // Each proxy appends the address it was reached from: walk from the nearest hop back,
    // over our own proxies, to the first address a trusted proxy vouches for.
    std::vector<std::string> hops;
    for (std::size_t i = 0; i < request.get_header_value_count("X-Forwarded-For"); ++i) {
        const std::string header = request.get_header_value("X-Forwarded-For", i);
        std::size_t start = 0;
        while (start <= header.size()) {
            const auto comma = header.find(',', start);
            hops.push_back(trimmed(header.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        if (!IpAddress::parse(*hop)) break;  // a forged or broken entry: trust nothing beyond
        client = *hop;
        if (!_trusted(*hop)) break;
    }
    return client;
}
