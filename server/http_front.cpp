/*
 * Runs an accepted connection from admission to close on the thread that calls
 * process_and_close_socket. That method counts the connection in or refuses it, does the TLS
 * handshake if there is one, and hands the socket to _serve, which loops over the requests and
 * leaves their parsing and routing to process_request. Meanwhile other threads may measure or cut
 * the connection through _byPeer and _sockets. Those two, the open count and a connection's stream
 * pointer are touched under _mutex, while slow socket work happens outside it.
 */
#include "http_front.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string peerKey(const std::string& address, int port) {
    return address + " " + std::to_string(port);
}

// The handshake, bounded by the request time-out like the request it carries.
bool acceptTls(SSL* ssl, int fd, std::chrono::milliseconds timeout) {
    // Fixed once for the whole handshake, so a client that trickles bytes cannot extend it.
    const auto until = Clock::now() + timeout;
    while (true) {
        const int result = SSL_accept(ssl);
        if (result == 1) return true;
        const int error = SSL_get_error(ssl, result);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            return false;
        }
        // The cast drops fractions: with 0.6 ms left this is 0 and the handshake fails.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        // Waits in slices of at most 500 ms; a slice that runs out or is interrupted just leads to
        // another SSL_accept, until the time is up.
        if (::poll(&entry, 1, static_cast<int>(std::min<long>(left.count(), 500))) < 0 &&
            errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

// Lives on the stack of process_and_close_socket, while _byPeer holds a plain pointer to it; the
// entry must be gone before that method returns.
struct HttpFront::Connection {
    int fd = -1;
    std::string key;
    ConnectionStream* stream = nullptr;
    Clock::time_point started;
    std::uint64_t bytesAtStart = 0;
};

HttpFront::HttpFront(ConnectionLimits limits, std::shared_ptr<TlsContext> tls)
    : _limits(limits), _tls(std::move(tls)) {}

std::optional<RequestMeter> HttpFront::meterOf(const httplib::Request& request) const {
    std::lock_guard lock(_mutex);
    const auto it = _byPeer.find(peerKey(request.remote_addr, request.remote_port));
    // The stream is null during the TLS handshake and after _serve has ended.
    if (it == _byPeer.end() || !it->second->stream) return std::nullopt;
    const Connection& connection = *it->second;
    // The stream counts over the whole connection, so the start value is taken off: 6200 written,
    // 5000 at the start and a 200-byte header give 1000 body bytes.
    const std::uint64_t written = connection.stream->bytesWritten() - connection.bytesAtStart;
    const std::uint64_t header = connection.stream->headerBytes();
    // Just after a new request starts, the header size may still be the previous response's; 0
    // written against 200 must give 0, not wrap around.
    return RequestMeter{connection.started, written > header ? written - header : 0};
}

std::size_t HttpFront::openConnections() const {
    std::lock_guard lock(_mutex);
    return _open;
}

void HttpFront::stopAccepting() {
    // Not the library's stop(): that also ends the bodies being sent. Shutting the listening
    // socket down refuses new connections and ends the accept loop, which then waits for the
    // connections in progress; ours finish their current request and close.
    _stopping = true;
    ::shutdown(svr_sock_, SHUT_RDWR);
}

void HttpFront::cutAll() {
    std::lock_guard lock(_mutex);
    // Shut down, not closed: the descriptor still belongs to its connection's thread, which closes
    // it itself.
    for (const int fd : _sockets) ::shutdown(fd, SHUT_RDWR);
}

void HttpFront::_refuseBusy(socket_t sock) {
    // A TLS client could not read a plain answer before a handshake, so it only gets the close.
    if (!_tls) {
        // The request is read first (briefly), or closing with it unread would reset the
        // connection before the client sees the answer.
        pollfd entry{sock, POLLIN, 0};
        if (::poll(&entry, 1, 200) > 0) {
            char scratch[16 * 1024];
            (void)!::recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
        }
        static const std::string body = R"({"error":"The server is busy. Try again shortly."})";
        const std::string answer =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
            "application/json\r\nRetry-After: 1\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(sock, SHUT_WR);
    }
    ::close(sock);
}

void HttpFront::_refuseHeader(ConnectionStream& stream) {
    const std::string body = R"({"error":"The request's header is too large: at most )" +
                             std::to_string(_limits.maxHeaderBytes / 1024) + R"( KiB in all."})";
    const std::string answer =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    if (stream.write(answer.data(), answer.size()) < 0) return;
    // The half-close ends the answer while input can still be drained. Over TLS it would block the
    // closing alert that SSL_shutdown sends later.
    if (!_tls) ::shutdown(stream.socket(), SHUT_WR);
    stream.discardInput(std::chrono::seconds(2), 1 << 20);
}

bool HttpFront::process_and_close_socket(socket_t sock) {
    bool busy = false;
    {
        std::lock_guard lock(_mutex);
        // Checked and counted under one lock, so two threads cannot both take the last place. With
        // a limit of 100, the connection that finds 100 open is refused, and returns below without
        // lowering a count it never raised.
        busy = _open >= _limits.maxConnections;
        if (!busy) {
            ++_open;
            _sockets.insert(sock);
        }
    }
    if (busy) {
        _refuseBusy(sock);
        return true;
    }
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    const int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    Connection connection;
    connection.fd = sock;
    int port = 0;
    const std::string address = ConnectionStream::peerAddress(sock, &port);
    connection.key = peerKey(address, port);
    {
        std::lock_guard lock(_mutex);
        _byPeer[connection.key] = &connection;
    }
    SSL* ssl = nullptr;
    bool ready = true;
    if (_tls) {
        ssl = _tls->newSession();
        ready = ssl && SSL_set_fd(ssl, sock) == 1 && acceptTls(ssl, sock, _limits.requestTimeout);
    }
    if (ready) _serve(connection, ssl);
    if (ssl) {
        // Only a completed handshake has a TLS session to close.
        if (ready) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    {
        // Unregistered before the close: afterwards the system may give the same number to a new
        // connection, which cutAll or this erase would then hit.
        std::lock_guard lock(_mutex);
        _byPeer.erase(connection.key);
        _sockets.erase(sock);
        --_open;
    }
    ::close(sock);
    return true;
}

void HttpFront::_serve(Connection& connection, SSL* ssl) {
    ConnectionStream stream(connection.fd, ssl, _limits);
    {
        std::lock_guard lock(_mutex);
        connection.stream = &stream;
    }
    for (std::size_t left = _limits.keepAliveRequests; left > 0; --left) {
        // A new client gets the request time-out to send its first byte; later waits are idle time
        // between requests.
        const bool first = left == _limits.keepAliveRequests;
        if (!stream.waitForRequest(first ? _limits.requestTimeout : _limits.keepAliveTimeout,
                                   [this] { return stopping(); })) {
            break;
        }
        const auto now = Clock::now();
        // Counted from the request's first byte and not renewed for its body, so head and body
        // share one allowance.
        stream.setReadDeadline(now + _limits.requestTimeout);
        const ConnectionStream::Head head = stream.readHead(_limits.maxHeaderBytes);
        if (head == ConnectionStream::Head::Failed) break;
        if (head == ConnectionStream::Head::TooLarge) {
            _refuseHeader(stream);
            break;
        }
        {
            std::lock_guard lock(_mutex);
            connection.started = now;
            connection.bytesAtStart = stream.bytesWritten();
        }
        stream.markResponseStart();
        bool closed = false;
        // Tells the library to announce the close with this response: with 3 requests allowed, the
        // third has left == 1.
        const bool last = left == 1 || stopping();
        if (!process_request(stream, last, closed, nullptr) || closed || stream.timedOut()) break;
    }
    // The stream is a local, so the pointer is cleared under the lock before it is destroyed;
    // meterOf uses it under the same lock.
    std::lock_guard lock(_mutex);
    connection.stream = nullptr;
}
