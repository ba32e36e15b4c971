#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "files/os_file_lock.h"

class InstanceSocket;

// One launcher window per user and base folder. The first start holds "window.lock" in the
// base folder (an OS lock, so it ends with its process however that ends: a lock file left by a
// crash never blocks a start) and listens on the InstanceSocket; a later start asks it to come
// to the front and exits. The command line takes no part: it runs beside the window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        First,   // this process holds the window's place and hears later starts
        Handed,  // the running window was asked to come to the front: exit
        Alone,   // neither (a window that holds the lock but does not answer): start anyway
    };

    explicit SingleInstance(std::string baseDir, QObject* parent = nullptr);
    // Stops listening and lets the lock go.
    ~SingleInstance() override;

    // Takes the first place, or hands over to the window that has it. A window that is just
    // starting may not listen yet: asked again until `patience` runs out.
    Start start(std::chrono::milliseconds patience = std::chrono::seconds(5));
    bool isFirst() const { return _lock.isLocked(); }

signals:
    // A later start asked for the window (emitted on this object's thread).
    void showRequested();

private:
    void _listen();

    std::string _baseDir;
    OsFileLock _lock;
    std::unique_ptr<InstanceSocket> _socket;
    std::thread _listener;
    std::atomic<bool> _stopping{false};
};
