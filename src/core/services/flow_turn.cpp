#include "services/flow_turn.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
};

Queue& queue() {
    static Queue instance;
    return instance;
}

}  // namespace

FlowTurn::FlowTurn() {
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    _ticket = q.nextTicket++;
    q.changed.wait(lock, [&] { return q.serving == _ticket; });
}

FlowTurn::~FlowTurn() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        ++q.serving;
    }
    q.changed.notify_all();
}
