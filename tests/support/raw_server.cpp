/*
 * Runs a bare TCP listener whose acceptor thread starts one more thread per connection, which
 * calls the session function and then closes the socket. Shutdown relies on `_stopping`: the
 * acceptor checks it between short polls, and sessions have to check it themselves. The static
 * helpers do blocking reads and writes for those sessions.
 */
#include "support/raw_server.h"

#include <stdexcept>

#include "support/test_sockets.h"

RawServer::RawServer(Session session) : _session(std::move(session)) {
    _listener = test_sockets::open();
    if (_listener < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listener, 16) != 0) {
        test_sockets::close(_listener);
        throw std::runtime_error("bind or listen failed");
    }
    // Binding to port 0 let the system pick a port, so it has to be read back before `url` can be
    // used.
    socklen_t length = sizeof(address);
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    _acceptor = std::thread([this] {
        while (!_stopping) {
            pollfd ready = test_sockets::readable(_listener);
            // The 50 ms limit lets the loop notice `_stopping` when nobody connects; a plain
            // accept could block for good.
            if (test_sockets::poll(&ready, 1, 50) <= 0) continue;
            const int client = test_sockets::accept(_listener);
            if (client < 0) continue;
            std::lock_guard lock(_mutex);
            _sessions.emplace_back([this, client] {
                _session(*this, client);
                test_sockets::close(client);
            });
        }
    });
}

RawServer::~RawServer() {
    // The order matters: once the acceptor has been joined no session can be added, so the loop
    // below reaches them all. A session that ignores `stopping()` holds up the destructor.
    _stopping = true;
    _acceptor.join();
    std::lock_guard lock(_mutex);
    for (std::thread& session : _sessions) session.join();
    test_sockets::close(_listener);
}

std::string RawServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

bool RawServer::send(int socket, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // One call may take only part of the text, so the rest is offered again from where it
        // stopped.
        const long n = test_sockets::send(socket, text.data() + sent, text.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawServer::readHead(int socket) { return readHeadText(socket).has_value(); }

std::optional<std::string> RawServer::readHeadText(int socket) {
    std::string head;
    char buffer[1024];
    // The whole text is searched each time because the blank line may be split between two reads.
    // Body bytes that arrive in the same read are dropped.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const long n = test_sockets::recv(socket, buffer, sizeof(buffer));
        if (n <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head.substr(0, head.find("\r\n\r\n"));
}
