#pragma once

#include <cstdint>

// One turn in the process-wide queue of install, update and uninstall flows, so that flows
// started from any screen never overlap. The constructor waits until every earlier turn has
// ended (first come, first served); the destructor ends this one. Not reentrant.
class FlowTurn {
public:
    FlowTurn();
    ~FlowTurn();
    FlowTurn(const FlowTurn&) = delete;
    FlowTurn& operator=(const FlowTurn&) = delete;

private:
    std::uint64_t _ticket;
};
