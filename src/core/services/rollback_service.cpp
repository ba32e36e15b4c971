/*
 * Puts an app's previous version back in place of the one in use, or deletes that kept version. A
 * rollback takes its turn in the flow queue, repairs whatever a killed flow left, and only then
 * reads the state. It next swaps the two folders and saves the kept entry's values while the swap
 * can still be undone. The swap is committed after the save, and the record of the kept version
 * goes last.
 */
#include "services/rollback_service.h"

#include <QtGlobal>

#include "errors.h"
#include "files/folder_swap.h"
#include "files/storage_flush.h"
#include "services/app_in_use.h"
#include "services/flow_recovery.h"
#include "services/flow_turn.h"

namespace {

// The pointer leads into `state`, so it holds only while that object lives unchanged. An entry
// without a folder counts as not installed.
const InstalledAppEntry* installedEntry(const AppState& state, const std::string& id) {
    const InstalledAppEntry* entry = state.installedApps.find(id);
    return entry && entry->installed && !entry->installDir.empty() ? entry : nullptr;
}

// The current entry with the kept version's own values.
InstalledAppEntry restored(InstalledAppEntry entry, const InstalledAppEntry& kept) {
    // Only these six values go back; everything else, such as installDir, stays as the current
    // entry has it.
    entry.version = kept.version;
    entry.platform = kept.platform;
    entry.launch = kept.launch;
    entry.executable = kept.executable;
    entry.workingDir = kept.workingDir;
    entry.args = kept.args;
    return entry;
}

}  // namespace

RollbackService::RollbackService(StateService& stateService) : _stateService(stateService) {}

std::optional<previous_version::Kept> RollbackService::previousVersionOf(const AppState& state,
                                                                         const std::string& id) {
    const InstalledAppEntry* entry = installedEntry(state, id);
    if (!entry) return std::nullopt;
    return previous_version::find(entry->installDir);
}

void RollbackService::rollbackApp(const std::string& id, const std::string& displayName,
                                  const FlowProgressCallback& progress, const CancelToken* cancel) {
    const FlowTurn turn(cancel, [&] {
        if (progress) progress(FlowProgress{FlowPhase::Waiting, 0, std::nullopt});
    });
    CancelToken::throwIfCanceled(cancel);
    // Must come before the load below: the repair works on the same state service, and a state
    // read earlier could be out of date.
    FlowRecovery::recoverDuringTurn(_stateService);
    const std::string name = displayName.empty() ? id : displayName;
    const AppState state = _stateService.load();
    const InstalledAppEntry* entry = installedEntry(state, id);
    if (!entry) throw InstallException("App " + id + " is not installed; cannot roll back.");
    const std::string appDir = entry->installDir;
    const std::optional<previous_version::Kept> kept = previous_version::find(appDir);
    if (!kept) throw InstallException("No previous version of " + name + " is kept.");
    if (progress) progress(FlowProgress{FlowPhase::Finishing, 0, std::nullopt});

    app_in_use::guard(name, [&] {
        // Recovery tells by this record whether a kill came before the save (the newer folder
        // comes back, the kept one goes back to being kept) or after it.
        const FlowRecovery::SwapRecord record(appDir, kept->entry.version);
        // The order matters: the app's folder must be out of the way before the kept one can take
        // its path.
        FolderSwap swap;
        swap.moveAside(appDir);
        swap.moveIn(kept->folder, appDir);
        // Flushed before the save, so that the state never names a version whose files have not
        // reached the disk.
        storage_flush::flushTree(appDir);
        _stateService.update([&](const AppState& current) {
            const InstalledAppEntry* now = current.installedApps.find(id);
            return current.copyWith(
                std::nullopt, std::nullopt,
                current.installedApps.with(id, restored(now ? *now : *entry, kept->entry)));
        });
        // Comes after the save: if the update throws, this line is not reached and the swap stays
        // uncommitted.
        swap.commit();
    });
    try {
        // The rollback already stands here, so a failure is only logged and not passed on to the
        // caller.
        previous_version::remove(appDir);
    } catch (const std::exception& error) {
        qWarning("Cannot delete the record of the previous version: %s", error.what());
    }
}

void RollbackService::removePreviousVersion(const std::string& id, const CancelToken* cancel) {
    const FlowTurn turn(cancel);
    const AppState state = _stateService.load();
    // Unlike installedEntry, this does not ask for the installed flag: a kept version can be
    // deleted for an entry no longer marked installed.
    const InstalledAppEntry* entry = state.installedApps.find(id);
    if (!entry || entry->installDir.empty()) return;
    previous_version::remove(entry->installDir);
}
