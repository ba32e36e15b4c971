/*
 * Acts as an HTTP proxy that opens CONNECT tunnels to loopback addresses only. For each connection
 * the raw server calls _session, which records the request head, connects to the target, answers
 * 200 and then copies bytes both ways until a side closes, a transfer fails or the server stops. A
 * request for another target, or one that cannot be reached, is answered with 403. The recorded
 * heads are read from outside the session, so a mutex guards them.
 */
#include "support/tunnel_proxy.h"

#include <array>
#include <optional>
#include <regex>

#include "support/test_sockets.h"

namespace {

// The port of "CONNECT 127.0.0.1:<port> HTTP/1.1" or "CONNECT localhost:<port> HTTP/1.1".
std::optional<int> loopbackTarget(const std::string& head) {
    static const std::regex connect(
        R"(^CONNECT (127\.0\.0\.1|localhost):(\d{1,5}) HTTP/1\.[01]\r?)");
    std::smatch match;
    const std::string firstLine = head.substr(0, head.find('\n'));
    // The whole first line must match. Cutting at '\n' leaves the '\r' on, which the pattern
    // allows: "CONNECT localhost:8443 HTTP/1.1\r" gives 8443.
    if (!std::regex_match(firstLine, match, connect)) return std::nullopt;
    return std::stoi(match[2]);
}

int connectTo(int port) {
    const int socket = test_sockets::open();
    if (socket < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        test_sockets::close(socket);
        return -1;
    }
    return socket;
}

// Copies what is readable on `from` to `to`; false once `from` has closed or a side failed.
bool relay(int from, int to) {
    std::array<char, 64 * 1024> buffer{};
    const long n = test_sockets::recv(from, buffer.data(), buffer.size());
    return n > 0 && RawServer::send(to, std::string(buffer.data(), static_cast<std::size_t>(n)));
}

}  // namespace

TunnelProxy::TunnelProxy()
    : _server([this](RawServer& server, int socket) { _session(server, socket); }) {}

std::string TunnelProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(_server.port());
}

std::vector<std::string> TunnelProxy::heads() const {
    std::lock_guard lock(_mutex);
    return _heads;
}

void TunnelProxy::_session(RawServer& server, int client) {
    const std::optional<std::string> head = RawServer::readHeadText(client);
    if (!head) return;
    {
        // Recorded before the target is judged, so refused requests show up in heads() too.
        std::lock_guard lock(_mutex);
        _heads.push_back(*head);
    }
    const std::optional<int> port = loopbackTarget(*head);
    const int origin = port ? connectTo(*port) : -1;
    if (origin < 0) {
        RawServer::send(client,
                        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Headers of the proxy's own, as real ones send: none of them belongs to the response.
    if (RawServer::send(client,
                        "HTTP/1.1 200 Connection established\r\n"
                        "Proxy-Agent: tovik-test-proxy\r\n"
                        "X-Proxy-Note: tunnel open\r\n\r\n")) {
        std::array<pollfd, 2> sides{test_sockets::readable(client), test_sockets::readable(origin)};
        bool open = true;
        while (open && !server.stopping()) {
            // The 50 ms limit lets the loop notice stopping() while both sides are silent.
            if (test_sockets::poll(sides.data(), sides.size(), 50) <= 0) continue;
            // Any event counts, not just POLLIN: a hang-up or an error must reach recv, which
            // reports it and so ends the loop.
            if (sides[0].revents != 0) open = relay(client, origin);
            // Skipped once the first copy has failed, as its result would overwrite the false.
            if (open && sides[1].revents != 0) open = relay(origin, client);
        }
    }
    test_sockets::close(origin);
}
