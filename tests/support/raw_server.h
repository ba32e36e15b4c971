#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 (port chosen by the OS) that hands each connection to a session
// function, for answers no well-behaved HTTP server would send: endless bodies, silence,
// one byte at a time. Sessions run on their own threads and should stop once `stopping()` is
// true or a send fails (the client went away).
class RawServer {
public:
    using Session = std::function<void(RawServer& server, int socket)>;

    explicit RawServer(Session session);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return _port; }
    std::string url(const std::string& path) const;
    bool stopping() const { return _stopping.load(); }

    // Sends all of the text; false once the client has gone.
    static bool send(int socket, const std::string& text);
    // Reads the request's head (up to the blank line); false when the client went away.
    static bool readHead(int socket);
    // The request's head text (up to and without the blank line); nullopt when the client went
    // away first.
    static std::optional<std::string> readHeadText(int socket);

private:
    Session _session;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<std::thread> _sessions;
};
