#pragma once

#include <string>
#include <vector>

#include "models/state_model.h"

class CancelToken;
class StateService;

// Finishes or undoes what an install, update or uninstall left behind when its process was
// killed or crashed: an application folder that an update had moved aside comes back, and the
// launcher's own temporary folders (an unpacking's "<folder>_tmp_<ms>", an update's staging
// "<folder>_update_<ms>", a replaced folder's "<folder>_old_<ms>") and the state store's
// temporary files are deleted; a move cut short is finished or undone (MoveService), and half
// of a kept previous version (previous_version) is deleted. Only names of these patterns beside
// an application folder that the state knows (in the install root, or beside an entry's
// installDir) are touched: never a folder the launcher did not create. It runs while no flow of
// any launcher process runs.
class FlowRecovery {
public:
    // What was done: folders moved back and paths deleted.
    struct Outcome {
        std::vector<std::string> restored;
        std::vector<std::string> removed;
    };

    // At launcher start, on a worker thread: waits its turn in the flow queue like a flow
    // (another launcher's flow included; a canceled token ends the wait with OperationCanceled),
    // then repairs. Failures of single steps are logged and skipped; a state that cannot be read
    // throws.
    static Outcome recoverAtStart(StateService& stateService, const CancelToken* cancel = nullptr);

    // The same repair for a caller that holds a FlowTurn (each flow, before its own work).
    static Outcome recoverDuringTurn(StateService& stateService);

    // An update's folder swap in the making: records, beside the application folder, the
    // version that the state names once the swap is saved, and drops the record when it goes
    // out of scope (the swap done or undone). Only a killed process leaves it, and recovery
    // then uses it to tell a swap whose state was saved (keep the new folder) from one whose
    // state was not (bring the old folder back).
    class SwapRecord {
    public:
        SwapRecord(std::string appDir, const std::string& newVersion);
        ~SwapRecord();
        SwapRecord(const SwapRecord&) = delete;
        SwapRecord& operator=(const SwapRecord&) = delete;

    private:
        std::string _appDir;
    };
};
