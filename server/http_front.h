#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "connection_limits.h"
#include "connection_stream.h"
#include "tls_context.h"

// What the access log and the routes know of the connection a request came on.
struct RequestMeter {
    std::chrono::steady_clock::time_point started;
    // Response body bytes handed to the client so far (headers not counted).
    std::uint64_t bodyBytes = 0;
};

// The HTTP server with our own handling of each accepted connection: a limit on open
// connections (503 past it), TLS when given, request deadlines against slow senders, write
// time-outs that cut only stalled readers, a count of the bytes really sent, and a way to cut
// every connection that is still open when a graceful stop runs out of time. Requests are
// parsed and routed by the library.
class HttpFront : public httplib::Server {
public:
    // tls: nullptr for plain HTTP.
    HttpFront(ConnectionLimits limits, std::shared_ptr<TlsContext> tls);

    // The meter of the request's connection, filled in for the request being answered; nullopt
    // when the request is not (or no longer) on an open connection.
    std::optional<RequestMeter> meterOf(const httplib::Request& request) const;
    std::size_t openConnections() const;
    // Shuts every open connection down (their threads then end): the end of a graceful stop.
    void cutAll();
    // Refuses new connections and lets the open ones finish the request in progress; the
    // listen call then returns (false) once they are done.
    void stopAccepting();
    bool stopping() const { return _stopping; }

private:
    struct Connection;
    bool process_and_close_socket(socket_t sock) override;
    void _serve(Connection& connection, SSL* ssl);
    void _refuseBusy(socket_t sock);
    // Answers 431 to a request whose head is past the limit.
    void _refuseHeader(ConnectionStream& stream);

    ConnectionLimits _limits;
    std::shared_ptr<TlsContext> _tls;
    mutable std::mutex _mutex;
    std::map<std::string, Connection*> _byPeer;  // "address port"
    std::set<int> _sockets;
    std::size_t _open = 0;
    std::atomic<bool> _stopping{false};
};
