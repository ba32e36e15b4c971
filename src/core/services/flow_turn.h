#pragma once

#include <cstdint>
#include <functional>

class CancelToken;

// One turn in the queue of install, update and uninstall flows, so that flows started from any
// screen never overlap. The constructor waits until every earlier turn has ended (first come,
// first served); the destructor ends this one. Not reentrant.
class FlowTurn {
public:
    // `onWait` is called once, before waiting, when the turn is not free at once. A canceled
    // token ends the wait with OperationCanceled, leaving the queue as if it had never asked.
    explicit FlowTurn(const CancelToken* cancel = nullptr,
                      const std::function<void()>& onWait = {});
    ~FlowTurn();
    FlowTurn(const FlowTurn&) = delete;
    FlowTurn& operator=(const FlowTurn&) = delete;

private:
    std::uint64_t _ticket;
};
