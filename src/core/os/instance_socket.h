#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The local channel through which a second start of the launcher window reaches the first one:
// a Unix domain socket on Linux (in $XDG_RUNTIME_DIR), a named pipe on Windows. One per user and
// base folder. Qt-free and blocking; SingleInstance runs it on a thread of its own.
class InstanceSocket {
public:
    // The channel's name for a base folder: a socket path on Linux, a pipe name on Windows.
    static std::string nameFor(const std::string& baseDir);

    explicit InstanceSocket(std::string name);
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    // Starts listening. The caller holds the instance lock, so whatever is left under the name
    // (a socket file of a process that was killed) is no one's and is replaced. False when the
    // system refuses.
    bool listen();
    bool isListening() const { return _handle != kNone; }
    // Waits for the next client of the same user, answers it and returns its message (at most
    // 64 bytes, without a line end); empty when a client said nothing or the wait failed.
    std::string receive();
    // Ends a wait in receive() on another thread; the socket hears no one after it.
    void stop();

    // Sends `message` to the listening instance and waits for its answer; true once it has
    // answered. False at once when no one listens. On Windows the receiver may then bring its
    // window to the front.
    static bool send(const std::string& name, const std::string& message);

private:
    static constexpr std::intptr_t kNone = -1;

    std::string _name;
    std::intptr_t _handle = kNone;
    std::atomic<bool> _stopped{false};
};
