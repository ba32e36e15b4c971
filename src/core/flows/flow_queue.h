#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class CancelToken;

// The order in which the flows of one flow record take their turn: first come, first served,
// unless the user moves a waiting flow up, down or to the front. One flow at a time goes
// through; the flow queue of all launcher processes (FlowTurn) comes after it. Thread-safe:
// flows join and are reordered on the record's thread and wait on their own.
class FlowQueue {
public:
    // Joins at the end of the line.
    void join(quint64 serial);
    // Blocks until the flow is first in line and no other flow holds the turn, then holds it.
    // `onWait` is called once, before waiting, when the turn is not free at once. A canceled
    // token ends the wait with OperationCanceled and the flow leaves the line.
    void waitTurn(quint64 serial, const CancelToken* stop, const std::function<void()>& onWait);
    // Ends the flow's turn, or takes it out of the line if it is still waiting.
    void leave(quint64 serial);

    // The flows still waiting, first in line first.
    std::vector<quint64> waiting() const;
    // The flow holding the turn, if any.
    std::optional<quint64> holder() const;
    // Moves a waiting flow by `places` (negative: towards the front), as far as the line goes.
    // False when it is not waiting or does not move.
    bool move(quint64 serial, int places);
    // Puts a waiting flow first in line: it goes next.
    bool moveToFront(quint64 serial);

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<quint64> _line;
    std::optional<quint64> _holder;
};
