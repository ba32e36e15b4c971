#pragma once

// The few socket calls of the tests' raw servers, alike on Linux and Windows. Sockets travel as
// int, as on Linux; Windows' socket handles fit.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace test_sockets {

#ifdef _WIN32
// Winsock needs starting once per process.
inline void start() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
inline int open() {
    start();
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, 0);
    return handle == INVALID_SOCKET ? -1 : static_cast<int>(handle);
}
inline void close(int socket) { ::closesocket(static_cast<SOCKET>(socket)); }
inline int poll(pollfd* sockets, std::size_t count, int milliseconds) {
    return ::WSAPoll(sockets, static_cast<ULONG>(count), milliseconds);
}
inline int accept(int listener) {
    const SOCKET handle = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return handle == INVALID_SOCKET ? -1 : static_cast<int>(handle);
}
inline long send(int socket, const char* data, std::size_t size) {
    return ::send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
}
inline long recv(int socket, char* data, std::size_t size) {
    return ::recv(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
}
#else
inline int open() { return ::socket(AF_INET, SOCK_STREAM, 0); }
inline void close(int socket) { ::close(socket); }
inline int poll(pollfd* sockets, std::size_t count, int milliseconds) {
    return ::poll(sockets, count, milliseconds);
}
inline int accept(int listener) { return ::accept(listener, nullptr, nullptr); }
// A peer that went away fails the send instead of raising SIGPIPE.
inline long send(int socket, const char* data, std::size_t size) {
    return ::send(socket, data, size, MSG_NOSIGNAL);
}
inline long recv(int socket, char* data, std::size_t size) { return ::recv(socket, data, size, 0); }
#endif

// A poll entry that waits for the socket to become readable.
inline pollfd readable(int socket) {
    pollfd entry{};
#ifdef _WIN32
    entry.fd = static_cast<SOCKET>(socket);
#else
    entry.fd = socket;
#endif
    entry.events = POLLIN;
    return entry;
}

}  // namespace test_sockets
