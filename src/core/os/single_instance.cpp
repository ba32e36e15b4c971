#include "os/single_instance.h"

#include <QMetaObject>

#include "files/app_paths.h"
#include "files/file_ops.h"
#include "os/instance_socket.h"

namespace {

constexpr const char* kLockName = "window.lock";
constexpr const char* kShow = "show";
constexpr auto kRetryPause = std::chrono::milliseconds(100);

}  // namespace

SingleInstance::SingleInstance(std::string baseDir, QObject* parent)
    : QObject(parent),
      _baseDir(std::move(baseDir)),
      _lock(app_paths::join(_baseDir, kLockName)),
      _socket(std::make_unique<InstanceSocket>(InstanceSocket::nameFor(_baseDir))) {}

SingleInstance::~SingleInstance() {
    _stopping = true;
    _socket->stop();
    if (_listener.joinable()) _listener.join();
    _socket.reset();
    _lock.unlock();
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds patience) {
    if (isFirst()) return Start::First;
    const std::string name = InstanceSocket::nameFor(_baseDir);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    try {
        file_ops::makeFolders(_baseDir);
        while (true) {
            if (_lock.tryLock()) {
                if (_socket->listen()) {
                    _listener = std::thread([this] { _listen(); });
                } else {
                    qWarning("Cannot listen for later starts of the launcher on %s", name.c_str());
                }
                return Start::First;
            }
            if (InstanceSocket::send(name, kShow)) return Start::Handed;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(kRetryPause);
        }
    } catch (const std::exception& error) {
        qWarning("Cannot tell whether the launcher runs already: %s", error.what());
        return Start::Alone;
    }
    qWarning("The running launcher does not answer; starting another window");
    return Start::Alone;
}

void SingleInstance::_listen() {
    while (!_stopping) {
        const std::string message = _socket->receive();
        if (_stopping) break;
        if (message == kShow) {
            QMetaObject::invokeMethod(
                this, [this] { emit showRequested(); }, Qt::QueuedConnection);
        } else if (message.empty()) {
            // A client that said nothing, or a failed wait: no busy loop either way.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}
