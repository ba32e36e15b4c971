/*
 * Carries one short line from a later process to the listening one over a Unix stream socket, and
 * a short answer back. The listener calls listen() once and then receive() for each client; stop()
 * ends a blocked wait from another thread, and the destructor closes the socket and removes its
 * file. The sender needs only the static send(), with the same name that the listener got from
 * nameFor().
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>

#include "common/sha256.h"
#include "os/instance_socket.h"

namespace {

constexpr size_t kMaxMessage = 64;

bool toAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path that just fills sun_path is refused too: the last byte stays zero from the memset and
    // ends the string.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// A wait that ends: neither side hangs on a peer that stops talking.
void setTimeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = 2;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

std::string readLine(int fd) {
    std::string text;
    char buffer[kMaxMessage];
    while (text.size() < kMaxMessage) {
        // Asks only for the room that is left, so the text never exceeds kMaxMessage. A closed
        // connection or a timeout ends the loop with what has arrived so far.
        const ssize_t got = ::recv(fd, buffer, kMaxMessage - text.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.find('\n') != std::string::npos) break;
    }
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it SIGPIPE
        // would end the process.
        const ssize_t put = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        sent += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::string InstanceSocket::nameFor(const std::string& baseDir) {
    // The runtime folder is the user's own (mode 0700); without one, the temporary folder with
    // the user's id in the name. The base folder goes in as a digest: any length fits.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool useRuntime = !runtime.isEmpty() && QFileInfo(runtime).isDir();
    const QString folder = useRuntime ? runtime : QDir::tempPath();
    // Different spellings of one folder, such as "/a/b/" and "/a/./b", must give the same digest.
    const std::string base =
        QDir::cleanPath(QDir(QString::fromStdString(baseDir)).absolutePath()).toStdString();
    Sha256 digest;
    digest.update(base.data(), base.size());
    return QDir(folder)
        .filePath(QStringLiteral("tovik-launcher-%1-%2.sock")
                      .arg(::getuid())
                      .arg(QString::fromStdString(digest.hexDigest().substr(0, 16))))
        .toStdString();
}

InstanceSocket::InstanceSocket(std::string name) : _name(std::move(name)) {}

InstanceSocket::~InstanceSocket() {
    // An object that never listened leaves the file alone: it may belong to the running instance.
    if (_handle == kNone) return;
    ::close(static_cast<int>(_handle));
    ::unlink(_name.c_str());
}

bool InstanceSocket::listen() {
    if (_handle != kNone) return true;
    sockaddr_un address;
    if (!toAddress(_name, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file of a launcher that was killed stays behind: no one answers on it.
    ::unlink(_name.c_str());
    // bind() creates the socket file with the mode the umask leaves, here the owner's alone. The
    // umask belongs to the whole process, so it is put back at once.
    const mode_t mask = ::umask(077);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    _handle = fd;
    return true;
}

std::string InstanceSocket::receive() {
    if (_handle == kNone || _stopped) return {};
    int client = -1;
    do {
        client = ::accept4(static_cast<int>(_handle), nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) return {};
    std::string message;
    // Only the same user's processes are heard.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
        peer.uid == ::getuid()) {
        setTimeouts(client);
        message = readLine(client);
        // The answer says that the message was read, not that it was acted on. An empty message
        // gets none, so its sender sees false.
        if (!message.empty()) writeAll(client, "ok\n");
    }
    ::close(client);
    return message;
}

void InstanceSocket::stop() {
    // Wakes accept() with an error on Linux, whoever else may hold the socket's name.
    _stopped = true;
    // Only shuts down: the descriptor stays open until the destructor, so its number cannot be
    // reused while receive() still waits on it.
    if (_handle != kNone) ::shutdown(static_cast<int>(_handle), SHUT_RDWR);
}

bool InstanceSocket::send(const std::string& name, const std::string& message) {
    sockaddr_un address;
    if (!toAddress(name, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Set before connecting, because the send timeout also limits a connect() that waits on a full
    // queue.
    setTimeouts(fd);
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        writeAll(fd, message + "\n") && readLine(fd) == "ok";
    ::close(fd);
    return answered;
}
