#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CancelToken;
class OsFileLock;

// One turn in the queue of install, update and uninstall flows, so that flows never overlap,
// whether started from any screen of this launcher or from another launcher process of the
// same user. The constructor first waits until every earlier turn of this process has ended
// (first come, first served), then for the lock file "flows.lock" in the launcher's base folder,
// which a flow of another launcher process may hold; the destructor ends the turn. Not
// reentrant.
class FlowTurn {
public:
    // `onWait` is called once in all, before waiting, when the turn is not free at once (in
    // this process or in another). A canceled token ends either wait with OperationCanceled,
    // leaving the queue as if it had never asked. Throws FileSystemError when the lock file
    // cannot be opened.
    explicit FlowTurn(const CancelToken* cancel = nullptr,
                      const std::function<void()>& onWait = {});
    ~FlowTurn();
    FlowTurn(const FlowTurn&) = delete;
    FlowTurn& operator=(const FlowTurn&) = delete;

private:
    void _waitForOtherProcesses(const CancelToken* cancel, const std::function<void()>& onWait,
                                bool& waited);
    static void _endProcessTurn();

    std::uint64_t _ticket;
    std::unique_ptr<OsFileLock> _fileLock;
};
