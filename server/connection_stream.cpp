/*
 * Carries one connection's bytes, plain or through OpenSSL, with time limits on both directions.
 * readHead gathers a request's head in a buffer, read hands out that buffer before it turns to the
 * socket, and write sends whole blocks and watches whether the client still takes them. The loops
 * try the socket first and poll when it would block, so they count on a non-blocking descriptor.
 * Reading is bound by a fixed deadline, writing by the time since the last progress.
 */
#include "connection_stream.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stop, a cut socket or progress is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(500);

std::string nameOf(const sockaddr_storage& address, socklen_t length, int* port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "";
    }
    if (port) *port = std::atoi(service);
    std::string text = host;
    // An IPv4 peer on a dual-stack socket is named as IPv4, as everywhere else.
    if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) text = text.substr(7);
    return text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, SSL* ssl, const ConnectionLimits& limits)
    : _fd(fd), _ssl(ssl), _limits(limits), _deadline(Clock::now() + limits.requestTimeout) {}

std::string ConnectionStream::peerAddress(int fd, int* port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
    return nameOf(address, length, port);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = peerAddress(_fd, &port);
}

// When the socket has no name to give, ip and port stay as the caller set them.
void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        ip = nameOf(address, length, &port);
    }
}

// Waits one slice at most, so false does not mean that until has passed; callers look at the clock
// themselves. An error or hang-up counts as ready, and the next read then reports it.
bool ConnectionStream::_waitFor(short events, Clock::time_point until) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{_fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
    return ready > 0 && !(entry.revents & POLLNVAL);
}

// Bytes in the socket's send queue that the peer has not acknowledged, or -1 if the system cannot
// tell.
std::int64_t ConnectionStream::_unacknowledged() const {
    int pending = 0;
    if (::ioctl(_fd, SIOCOUTQ, &pending) != 0) return -1;
    return pending;
}

// readHead may have taken bytes beyond the head; they come out here first, in order. A call may
// return fewer than size bytes, as it does not top up from the socket.
ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
    if (_bufferStart < _buffer.size()) {
        const std::size_t part = std::min(size, _buffer.size() - _bufferStart);
        std::memcpy(ptr, _buffer.data() + _bufferStart, part);
        _bufferStart += part;
        if (_bufferStart == _buffer.size()) {
            _buffer.clear();
            _bufferStart = 0;
        }
        return static_cast<ssize_t>(part);
    }
    return _receive(ptr, size);
}

// Leaves the head in the buffer for read to deliver. The empty line must end within the first
// limit bytes. In "Host: a\r\n\r\n" the last "\n" has "\r" before it and "\n" before that, which
// completes the head.
ConnectionStream::Head ConnectionStream::readHead(std::size_t limit) {
    // Where the search for the empty line goes on: bytes before it were looked at.
    std::size_t searched = _bufferStart;
    while (true) {
        for (std::size_t i = searched; i < _buffer.size(); ++i) {
            if (i - _bufferStart >= limit) return Head::TooLarge;
            // An empty line: "\n\n" or "\n\r\n".
            if (_buffer[i] != '\n' || i == _bufferStart) continue;
            if (_buffer[i - 1] == '\n' ||
                (_buffer[i - 1] == '\r' && i >= _bufferStart + 2 && _buffer[i - 2] == '\n')) {
                return Head::Complete;
            }
        }
        searched = _buffer.size();
        if (_buffer.size() - _bufferStart >= limit) return Head::TooLarge;
        // Drops the bytes already read before more are appended. searched moves along: with 300
        // bytes and a start of 100, it goes from 300 to 200.
        if (_bufferStart > 0) {
            _buffer.erase(0, _bufferStart);
            searched -= _bufferStart;
            _bufferStart = 0;
        }
        char chunk[16 * 1024];
        const ssize_t got = _receive(chunk, sizeof chunk);
        // Covers a closed connection, an error and a passed deadline; only the last sets
        // _timedOut.
        if (got <= 0) return Head::Failed;
        _buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// Replaces the request's deadline with its own and drops what is buffered. Closing a TCP socket
// with unread input can reset the connection and lose an answer still under way. The limit is
// tested between chunks, so the last one may pass it.
void ConnectionStream::discardInput(std::chrono::milliseconds timeout, std::size_t limit) {
    _buffer.clear();
    _bufferStart = 0;
    _deadline = Clock::now() + timeout;
    char chunk[16 * 1024];
    for (std::size_t total = 0; total < limit;) {
        const ssize_t got = _receive(chunk, sizeof chunk);
        if (got <= 0) return;
        total += static_cast<std::size_t>(got);
    }
}

ssize_t ConnectionStream::_receive(char* ptr, std::size_t size) {
    while (true) {
        if (_ssl) {
            const int got =
                SSL_read(_ssl, ptr, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            // The cap of 1 << 30 above keeps a large size within OpenSSL's int.
            if (got > 0) return got;
            const int error = SSL_get_error(_ssl, got);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
        } else {
            const ssize_t got = ::recv(_fd, ptr, size, 0);
            // Zero is passed on: the client closed its side.
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
        if (Clock::now() >= _deadline) {
            _timedOut = true;
            return -1;
        }
        // The result is not needed: the loop tries again and the deadline decides.
        _waitFor(POLLIN, _deadline);
    }
}

// Returns size or -1, never a partial count. After a blocked SSL_write, done is unchanged, so the
// retry repeats the same arguments, as OpenSSL demands.
ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    std::size_t done = 0;
    auto lastProgress = Clock::now();
    std::int64_t pending = -1;
    while (done < size) {
        ssize_t sent = 0;
        bool blocked = false;
        if (_ssl) {
            const int n = SSL_write(_ssl, ptr + done,
                                    static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
            if (n > 0) {
                sent = n;
            } else {
                const int error = SSL_get_error(_ssl, n);
                if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return -1;
                blocked = true;
            }
        } else {
            // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which
            // would by default end the process.
            sent = ::send(_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
                blocked = true;
            }
        }
        if (!blocked) {
            done += static_cast<std::size_t>(sent);
            _written += static_cast<std::uint64_t>(sent);
            lastProgress = Clock::now();
            pending = -1;
            continue;
        }
        // The socket's buffer is full. The client is moving while it acknowledges bytes (the
        // queue shrinks), even when too few are freed for the socket to count as writable.
        const std::int64_t nowPending = _unacknowledged();
        // The first blocked round only sets the mark to compare with. After that, a queue going
        // from 200000 to 190000 bytes restarts the stall time, and one that stays at 190000 lets
        // it run.
        if (pending < 0 || nowPending < pending) lastProgress = Clock::now();
        pending = nowPending;
        if (Clock::now() - lastProgress >= _limits.stallTimeout) return -1;
        pollfd entry{_fd, POLLOUT, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0 &&
            (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            return -1;
        }
    }
    // The first write completed after markResponseStart is counted as the header, so the header
    // must go out in a single write.
    if (_headerPending) {
        _headerBytes = size;
        _headerPending = false;
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::markResponseStart() {
    _headerPending = true;
    _headerBytes = 0;
}

bool ConnectionStream::waitForRequest(std::chrono::milliseconds timeout,
                                      const std::function<bool()>& stop) {
    const auto until = Clock::now() + timeout;
    while (!stop()) {
        if (_bufferStart < _buffer.size()) return true;
        // Bytes OpenSSL has already decrypted are invisible to poll, so they are asked for first.
        if (_ssl && SSL_pending(_ssl) > 0) return true;
        if (Clock::now() >= until) return false;
        pollfd entry{_fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Never below zero, since a negative timeout makes poll wait without end. The slice also
        // bounds how long a stop goes unnoticed.
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::max<long>(0, std::min(left, kSlice).count())));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) {
            if (entry.revents & (POLLERR | POLLNVAL)) return false;
            // Readable with nothing to read: the client closed.
            char byte;
            // MSG_PEEK leaves the byte in place for the read that follows.
            const ssize_t peeked = ::recv(_fd, &byte, 1, MSG_PEEK);
            return peeked > 0;
        }
    }
    return false;
}
