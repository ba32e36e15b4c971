#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "connection_limits.h"

// One accepted connection as the HTTP library reads and writes it, over plain TCP or TLS, on a
// non-blocking socket. Reads end at the request's deadline; writes wait as long as the client
// takes bytes and fail once it has taken none for the stall time-out, whatever the socket's
// buffer size. Counts the bytes it has handed to the client.
class ConnectionStream : public httplib::Stream {
public:
    // ssl: nullptr for plain TCP; the stream does not own the socket or the SSL object.
    ConnectionStream(int fd, SSL* ssl, const ConnectionLimits& limits);

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, std::size_t size) override;
    // Writes everything or fails (-1): the library ignores short writes of headers.
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return _fd; }

    enum class Head { Complete, TooLarge, Failed };
    // Reads ahead until the request's head (its line and headers, to the empty line) is
    // buffered: Complete; TooLarge when `limit` bytes hold no end of it; Failed when the
    // connection ends or the deadline passes first. Later reads take the buffered bytes first.
    Head readHead(std::size_t limit);
    // Reads and drops what the client still sends, for up to `timeout` or `limit` bytes, so
    // that an answer sent before its request was read whole reaches the client before the
    // close (closing with unread bytes would reset the connection).
    void discardInput(std::chrono::milliseconds timeout, std::size_t limit);

    // Reads from now on fail after this point in time.
    void setReadDeadline(std::chrono::steady_clock::time_point deadline) { _deadline = deadline; }
    // Waits up to `timeout` for the next request's first byte; false on time-out, on a closed
    // connection or once `stop` holds.
    bool waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stop);

    // True once a read ran past its deadline: the connection is not worth keeping.
    bool timedOut() const { return _timedOut; }
    std::uint64_t bytesWritten() const { return _written; }
    // The size of the first write since markResponseStart: the library writes the status
    // line and the headers in one go, so this is the header's size.
    std::uint64_t headerBytes() const { return _headerBytes; }
    void markResponseStart();

    // "127.0.0.1" for an IPv4 peer also on a dual-stack socket.
    static std::string peerAddress(int fd, int* port = nullptr);

private:
    bool _waitFor(short events, std::chrono::steady_clock::time_point until) const;
    // One read from the connection itself, up to the deadline.
    ssize_t _receive(char* ptr, std::size_t size);
    // Bytes in the socket's send queue that the client has not acknowledged yet.
    std::int64_t _unacknowledged() const;

    int _fd;
    SSL* _ssl;
    const ConnectionLimits& _limits;
    std::chrono::steady_clock::time_point _deadline;
    std::uint64_t _written = 0;
    std::uint64_t _headerBytes = 0;
    bool _headerPending = false;
    bool _timedOut = false;
    // Bytes read ahead: _buffer[_bufferStart, _buffer.size()) are not consumed yet.
    std::string _buffer;
    std::size_t _bufferStart = 0;
};
