/*
 * Parses numeric addresses into 16 bytes in network order, so that comparing and testing them
 * needs no separate IPv4 case.
 */
#include "ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<IpAddress> IpAddress::parse(const std::string& text) {
    IpAddress address;
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), address._bytes.begin());
        std::memcpy(address._bytes.data() + 12, &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(address._bytes.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

bool IpAddress::isLoopback() const {
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), _bytes.begin())) {
        return _bytes[12] == 127;
    }
    return std::all_of(_bytes.begin(), _bytes.end() - 1, [](unsigned char b) { return b == 0; }) &&
           _bytes[15] == 1;
}
