#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/raw_server.h"

// An HTTPS proxy on 127.0.0.1 as companies run them: it answers CONNECT to a loopback port with
// "200 Connection established" and headers of its own, then relays the bytes both ways until
// either side closes. Anything but CONNECT, or a tunnel to another host, is refused with 403.
class TunnelProxy {
public:
    TunnelProxy();

    // "http://127.0.0.1:<port>": the value for https_proxy.
    std::string address() const;
    // The head of every request the proxy received, in order (its blank line left out).
    std::vector<std::string> heads() const;

private:
    void _session(RawServer& server, int socket);

    mutable std::mutex _mutex;
    std::vector<std::string> _heads;
    RawServer _server;  // last: its sessions use the members above
};
