#include "flows/flow_queue.h"

#include <algorithm>
#include <chrono>

#include "cancel_token.h"

namespace {

// How often a waiting flow looks at its token.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

}  // namespace

void FlowQueue::join(quint64 serial) {
    {
        std::lock_guard lock(_mutex);
        _line.push_back(serial);
    }
    _changed.notify_all();
}

void FlowQueue::waitTurn(quint64 serial, const CancelToken* stop,
                         const std::function<void()>& onWait) {
    std::unique_lock lock(_mutex);
    if (std::find(_line.begin(), _line.end(), serial) == _line.end()) _line.push_back(serial);
    const auto ready = [&] { return !_holder && _line.front() == serial; };
    if (!ready() && onWait) {
        lock.unlock();
        onWait();
        lock.lock();
    }
    while (!ready()) {
        if (CancelToken::isCanceled(stop)) {
            _line.erase(std::find(_line.begin(), _line.end(), serial));
            lock.unlock();
            _changed.notify_all();
            throw OperationCanceled();
        }
        _changed.wait_for(lock, kCancelPoll);
    }
    _line.pop_front();
    _holder = serial;
}

void FlowQueue::leave(quint64 serial) {
    {
        std::lock_guard lock(_mutex);
        if (_holder == serial) _holder.reset();
        const auto it = std::find(_line.begin(), _line.end(), serial);
        if (it != _line.end()) _line.erase(it);
    }
    _changed.notify_all();
}

std::vector<quint64> FlowQueue::waiting() const {
    std::lock_guard lock(_mutex);
    return {_line.begin(), _line.end()};
}

std::optional<quint64> FlowQueue::holder() const {
    std::lock_guard lock(_mutex);
    return _holder;
}

bool FlowQueue::move(quint64 serial, int places) {
    {
        std::lock_guard lock(_mutex);
        const auto it = std::find(_line.begin(), _line.end(), serial);
        if (it == _line.end()) return false;
        const auto from = static_cast<int>(it - _line.begin());
        const int to = std::clamp(from + places, 0, static_cast<int>(_line.size()) - 1);
        if (to == from) return false;
        _line.erase(it);
        _line.insert(_line.begin() + to, serial);
    }
    _changed.notify_all();
    return true;
}

bool FlowQueue::moveToFront(quint64 serial) {
    std::unique_lock lock(_mutex);
    const auto it = std::find(_line.begin(), _line.end(), serial);
    if (it == _line.end()) return false;
    const auto places = -static_cast<int>(it - _line.begin());
    lock.unlock();
    return places != 0 && move(serial, places);
}
