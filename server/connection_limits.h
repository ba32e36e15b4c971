#pragma once

#include <chrono>
#include <cstddef>

// How long and how many: what keeps slow or idle clients from holding the server.
struct ConnectionLimits {
    // Open connections at once; past it a new one gets 503 and is closed.
    std::size_t maxConnections = 1024;
    // From a request's first byte to its last (line, headers and body): slowloris ends here.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(20)};
    // A response the client takes nothing of for this long is cut; a slow reader that keeps
    // taking bytes is never cut.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
    // An idle connection between two requests.
    std::chrono::milliseconds keepAliveTimeout{std::chrono::seconds(5)};
    std::size_t keepAliveRequests = 100;
    // The request line and all header lines together; past it, 431.
    std::size_t maxHeaderBytes = 16 * 1024;
};
