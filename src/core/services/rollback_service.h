#pragma once

#include <optional>
#include <string>

#include "cancel_token.h"
#include "services/flow_progress.h"
#include "services/previous_version.h"
#include "services/state_service.h"

// Goes back to the version that the last update replaced (kept by previous_version), and
// deletes a kept version. Blocking: call it off the UI thread. Both run in the flow queue
// (FlowTurn) like install, update and uninstall, after the same repair of a killed flow.
class RollbackService {
public:
    explicit RollbackService(StateService& stateService);

    // The version kept for the installed app `id` of the state, if any.
    static std::optional<previous_version::Kept> previousVersionOf(const AppState& state,
                                                                   const std::string& id);

    // Swaps the kept folder back in with the crash-safe folder swap (the version in use is moved
    // aside, the kept one moved in, the state saved, then the newer one deleted) and restores the
    // kept entry's version and launch settings. Nothing is kept afterwards. Fails with
    // InstallException when the app is not installed or no version is kept, and with "Close
    // <name> and try again" when its folder is in use; everything is as it was then. A canceled
    // token stops it while it waits its turn.
    void rollbackApp(const std::string& id, const std::string& displayName,
                     const FlowProgressCallback& progress = {},
                     const CancelToken* cancel = nullptr);

    // Deletes the app's kept version; nothing kept is fine.
    void removePreviousVersion(const std::string& id, const CancelToken* cancel = nullptr);

private:
    StateService& _stateService;
};
