/*
 * Admits flows in two stages: a ticket queue inside the process, then a lock file polled until it
 * is free. The constructor returns holding both and the destructor gives them back in reverse
 * order. One mutex guards the queue state that all turns share.
 */
#include "services/flow_turn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cancel_token.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "files/os_file_lock.h"

namespace {

// How often a waiting turn looks at its cancel token, and asks again for the lock file.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);
constexpr const char* kFlowLockName = "flows.lock";

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextTicket = 0;
    std::deque<std::uint64_t> waiting;  // in arrival order
    bool busy = false;
};

Queue& queue() {
    static Queue instance;
    return instance;
}

}  // namespace

FlowTurn::FlowTurn(const CancelToken* cancel, const std::function<void()>& onWait) {
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    _ticket = q.nextTicket++;
    q.waiting.push_back(_ticket);
    // With tickets 4 and 5 waiting, 5 stays blocked even while busy is false, until 4 is popped or
    // canceled.
    const auto ready = [&] { return !q.busy && q.waiting.front() == _ticket; };
    bool waited = false;
    if (!ready() && onWait) {
        waited = true;
        lock.unlock();
        onWait();
        lock.lock();
    }
    while (!ready()) {
        if (CancelToken::isCanceled(cancel)) {
            q.waiting.erase(std::find(q.waiting.begin(), q.waiting.end(), _ticket));
            lock.unlock();
            // The canceled ticket may have been at the front, so the others must check again.
            q.changed.notify_all();
            throw OperationCanceled();
        }
        q.changed.wait_for(lock, kCancelPoll);
    }
    q.waiting.pop_front();
    q.busy = true;
    lock.unlock();
    try {
        _waitForOtherProcesses(cancel, onWait, waited);
    } catch (...) {
        // A constructor that throws gets no destructor call, so busy would stay true and block
        // every later turn.
        _endProcessTurn();
        throw;
    }
}

void FlowTurn::_waitForOtherProcesses(const CancelToken* cancel,
                                      const std::function<void()>& onWait, bool& waited) {
    const std::string baseDir = app_paths::launcherBaseDir();
    file_ops::makeFolders(baseDir);
    _fileLock = std::make_unique<OsFileLock>(app_paths::join(baseDir, kFlowLockName));
    // Asked again and again rather than waited on, so that a cancel still ends the wait.
    while (!_fileLock->tryLock()) {
        if (!waited && onWait) {
            waited = true;
            onWait();
        }
        CancelToken::throwIfCanceled(cancel);
        std::this_thread::sleep_for(kCancelPoll);
    }
}

FlowTurn::~FlowTurn() {
    // Released first, so that the next turn in this process does not find the file still held and
    // report a wait.
    _fileLock.reset();
    _endProcessTurn();
}

void FlowTurn::_endProcessTurn() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.busy = false;
    }
    // Wakes all waiters, since only the front ticket can go on and notify_one might pick another.
    q.changed.notify_all();
}
