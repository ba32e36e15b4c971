#include "services/flow_turn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/cancel_token.h"

namespace {

// How often a waiting turn looks at its cancel token.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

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
    const auto ready = [&] { return !q.busy && q.waiting.front() == _ticket; };
    if (!ready() && onWait) {
        lock.unlock();
        onWait();
        lock.lock();
    }
    while (!ready()) {
        if (CancelToken::isCanceled(cancel)) {
            q.waiting.erase(std::find(q.waiting.begin(), q.waiting.end(), _ticket));
            lock.unlock();
            q.changed.notify_all();
            throw OperationCanceled();
        }
        q.changed.wait_for(lock, kCancelPoll);
    }
    q.waiting.pop_front();
    q.busy = true;
}

FlowTurn::~FlowTurn() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.busy = false;
    }
    q.changed.notify_all();
}
