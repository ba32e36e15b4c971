#pragma once

#include <array>
#include <optional>
#include <string>

// An IPv4 or IPv6 address. IPv4 is kept in its IPv6-mapped form, so "127.0.0.1" and
// "::ffff:127.0.0.1" (how a peer on a dual-stack socket is named) are the same address.
class IpAddress {
public:
    // nullopt for anything but a numeric IPv4 or IPv6 address.
    static std::optional<IpAddress> parse(const std::string& text);

    // 127.0.0.0/8 or ::1.
    bool isLoopback() const;
    bool operator==(const IpAddress&) const = default;

private:
    std::array<unsigned char, 16> _bytes{};
};
