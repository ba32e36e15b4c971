#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "services/flow_progress.h"
#include "services/state_service.h"

// The steps of a move, in order, as the test hook sees them.
enum class MoveStep {
    RecordWritten,  // the move record is on disk; nothing copied yet
    PartlyCopied,   // the first file is copied into the temporary folder
    Copied,         // the whole tree is in the temporary folder
    Verified,       // every copied file's size and SHA-256 match
    MovedIn,        // the temporary folder has its final name in the target folder
    Switched,       // the state names the new folder
    SourceDeleted,  // the old folder is gone; only the record remains
};

// Moves an installed app's folder to another install folder (another drive, say): copies it to
// a temporary sibling "<target>/<id>_moving_<ms>" on the target volume, checks every file's size
// and SHA-256, gives it its final name "<target>/<id>", switches the state entry's installDir
// (one load-change-save under the state lock), and only then deletes the source. A record
// "<base>/moves/<id>.json", written before anything is copied, lets recovery finish a move whose
// state was switched (delete the source) or undo one that was not (delete the copy): a kill at
// any point leaves the app whole in one place and the state naming it. Runs in the flow queue
// (FlowTurn). Blocking: call it off the UI thread.
class MoveService {
public:
    using StepHook = std::function<void(MoveStep)>;

    explicit MoveService(StateService& stateService);

    // Moves the app `id` into the folder `targetRoot` (created when missing). Fails with
    // InstallException, before anything is copied, when the app is not installed, when the
    // target is the app's own folder or lies inside it, when "<targetRoot>/<id>" exists, when
    // the target volume lacks the space ("Not enough disk space: ..."), or when the app is in
    // use ("Close <name> and try again"). Progress: Copying with bytes of the total, Checking,
    // then Finishing. A canceled token stops it before the switch, leaving no copy behind.
    void moveApp(const std::string& id, const std::string& targetRoot,
                 const std::string& displayName, const FlowProgressCallback& progress = {},
                 const CancelToken* cancel = nullptr);

    // Whether the app is already in `targetRoot` (a "Move all" passes it over).
    static bool isIn(const InstalledAppEntry& entry, const std::string& targetRoot,
                     const std::string& id);

    // For tests: called after each step; a test stops the process there.
    void setStepHook(StepHook hook) { _hook = std::move(hook); }

    // Finishes or undoes the moves that records show to have been cut short. Called by flow
    // recovery within the flow turn. Returns the paths deleted.
    static std::vector<std::string> recoverMoves(StateService& stateService);

private:
    void _step(MoveStep step) const {
        if (_hook) _hook(step);
    }

    StateService& _stateService;
    StepHook _hook;
};
