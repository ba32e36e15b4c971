/*
 * Runs queued connection tasks on a pool that grows only when the idle threads cannot cover the
 * queue. One mutex guards the queue, the idle count and both thread lists. A thread that ends for
 * lack of work leaves its list position in `_finished`, and the next enqueue or shutdown joins it.
 */
#include "connection_threads.h"

#include <chrono>

namespace {

// How long a thread without work waits for a new connection before it ends.
constexpr auto kIdleLife = std::chrono::seconds(30);

}  // namespace

void ConnectionThreads::enqueue(std::function<void()> task) {
    std::lock_guard lock(_mutex);
    _joinFinished();
    _tasks.push_back(std::move(task));
    // A woken thread stays in `_idle` until it takes its task off the queue, so both sides count
    // it: one idle thread and two queued tasks start another.
    if (_idle < _tasks.size() && _threads.size() - _finished.size() < _maxThreads) {
        _threads.emplace_back();
        const auto self = std::prev(_threads.end());
        *self = std::thread([this, self] { _work(self); });
    }
    _ready.notify_one();
}

// Called with the lock held; a listed thread takes the lock no more, so the join is short.
void ConnectionThreads::_joinFinished() {
    for (const auto& thread : _finished) {
        thread->join();
        _threads.erase(thread);
    }
    _finished.clear();
}

void ConnectionThreads::_work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(_mutex);
    while (true) {
        ++_idle;
        const bool woken =
            _ready.wait_for(lock, kIdleLife, [this] { return !_tasks.empty() || _stopping; });
        --_idle;
        if (_tasks.empty()) {
            if (_stopping || !woken) break;
            continue;
        }
        auto task = std::move(_tasks.front());
        _tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    if (!_stopping) _finished.push_back(self);
}

void ConnectionThreads::shutdown() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
        _ready.notify_all();
        _joinFinished();
        threads.swap(_threads);
    }
    for (std::thread& thread : threads) thread.join();
}
