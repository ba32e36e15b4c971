/*
 * Moves an installed app to another root folder by copying, checking, switching the state and only
 * then deleting the source. Before copying, moveApp writes a small JSON record of the source, the
 * target and the temporary folder. The state update is the turning point: until it succeeds the
 * source is the app and the copy is disposable, afterwards it is the other way round. recoverMoves
 * reads the records that interrupted moves left behind, compares them with the state to see which
 * side of that point each one reached, and deletes the losing side.
 */
#include "services/move_service.h"

#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "errors.h"
#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/disk_space.h"
#include "files/file_ops.h"
#include "files/folder_size.h"
#include "files/sibling_folders.h"
#include "files/storage_flush.h"
#include "files/verified_copy.h"
#include "files/win_path.h"
#include "services/app_in_use.h"
#include "services/flow_recovery.h"
#include "services/flow_turn.h"
#include "services/install_space_check.h"
#include "services/previous_version.h"

namespace fs = std::filesystem;

namespace {

// recoverMoves accepts a temporary folder only if its path starts with the target followed by this
// text, so the two uses must stay in step.
constexpr std::string_view kMoving = "_moving_";

// What a move records before it copies anything.
struct MoveRecord {
    std::string id;
    std::string from;
    std::string to;
    std::string staging;

    static std::string folderIn(const std::string& baseDir) {
        return app_paths::join(baseDir, "moves");
    }
    // One file per id: a later move of the same app replaces its record.
    static std::string pathFor(const std::string& baseDir, const std::string& id) {
        return app_paths::join(folderIn(baseDir), id + ".json");
    }

    void write(const std::string& baseDir) const {
        file_ops::makeFolders(folderIn(baseDir));
        Json document = Json::object();
        document["id"] = id;
        document["from"] = from;
        document["to"] = to;
        document["staging"] = staging;
        atomic_file::write(pathFor(baseDir, id), document.dump(2, ' ', false) + "\n");
    }

    // Gives nullopt for a file that cannot be opened, broken JSON, a missing or non-string field,
    // or an empty path. recoverMoves deletes folders by these paths, so none may be empty.
    static std::optional<MoveRecord> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        try {
            const Json document = Json::parse(text.str());
            MoveRecord record{
                document.at("id").get<std::string>(), document.at("from").get<std::string>(),
                document.at("to").get<std::string>(), document.at("staging").get<std::string>()};
            if (record.from.empty() || record.to.empty() || record.staging.empty()) {
                return std::nullopt;
            }
            return record;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

// Resolves links in the part of the path that exists and tidies the rest, so a target not yet
// created can be compared too. If that fails, the path is only made absolute and cleaned as text.
fs::path normalized(const std::string& path) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(file_ops::toPath(path), error), error);
    if (error) full = fs::absolute(file_ops::toPath(path)).lexically_normal();
    return full;
}

// Whether `inner` is `outer` or lies inside it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, not characters: "/apps/demo2" is not inside "/apps/demo", though
    // the text begins the same.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Converts through UTF-8 explicitly, because the narrow string of a path on Windows uses the
// system's code page.
std::string utf8Name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

// Must not throw: it runs while another exception is being handled, and after the switch, where a
// leftover must not fail the move.
void removeQuietly(const std::string& path) noexcept {
    try {
        file_ops::removeAll(path);
    } catch (const std::exception& error) {
        qWarning("Move: %s", error.what());
    }
}

void requireSpace(const std::string& targetRoot, std::uint64_t needed) {
    const disk_space::Volume volume = disk_space::of(targetRoot);
    // Cannot wrap: the size comes from a signed 64-bit number, which leaves room for the margin.
    // An app of 1024 MiB needs 1088 MiB free, and exactly that much is enough.
    const std::uint64_t withMargin = needed + InstallSpaceCheck::kMargin;
    if (volume.available < withMargin) {
        throw InstallException("Not enough disk space: " + disk_space::sizeText(withMargin) +
                               " needed, " + disk_space::sizeText(volume.available) +
                               " available on " + targetRoot + ".");
    }
}

}  // namespace

MoveService::MoveService(StateService& stateService) : _stateService(stateService) {}

bool MoveService::isIn(const InstalledAppEntry& entry, const std::string& targetRoot,
                       const std::string& id) {
    // Compares resolved paths, so two spellings of one folder count as the same place.
    return normalized(entry.installDir) == normalized(app_paths::join(targetRoot, id));
}

void MoveService::moveApp(const std::string& id, const std::string& targetRoot,
                          const std::string& displayName, const FlowProgressCallback& progress,
                          const CancelToken* cancel) {
    const auto report = [&](FlowPhase phase, std::int64_t bytes,
                            std::optional<std::int64_t> total) {
        if (progress) progress(FlowProgress{phase, bytes, total});
    };
    // The id becomes both a folder name and the record's file name, so it is checked before any
    // path is built from it.
    if (!win_path::isContainedName(id)) {
        throw InstallException("Invalid application id \"" + id + "\"; cannot move.");
    }
    const FlowTurn turn(cancel, [&] { report(FlowPhase::Waiting, 0, std::nullopt); });
    CancelToken::throwIfCanceled(cancel);
    // Runs before the state is loaded, so the entry read below already reflects whatever recovery
    // changed.
    FlowRecovery::recoverDuringTurn(_stateService);

    const std::string name = displayName.empty() ? id : displayName;
    const AppState state = _stateService.load();
    const InstalledAppEntry* found = state.installedApps.find(id);
    if (!found || !found->installed || found->installDir.empty() ||
        !file_ops::isFolder(found->installDir)) {
        throw InstallException("App " + id + " is not installed; cannot move.");
    }
    const std::string from = found->installDir;
    const std::string to = app_paths::join(targetRoot, id);
    const fs::path fromPath = normalized(from);
    const fs::path rootPath = normalized(targetRoot);
    // Refuses the app's folder itself and anything below it: with the app in "/apps/demo", a
    // target of "/apps/demo/sub" would put the copy inside its own source.
    if (isWithin(rootPath, fromPath)) {
        throw InstallException("Cannot move " + name + " into its own folder.");
    }
    // Has to come before the check for an existing folder, which would also match here but give a
    // less helpful message.
    if (normalized(to) == fromPath) {
        throw InstallException(name + " is already in " + targetRoot + ".");
    }
    // The cleanup below deletes this path when the move fails, so it must not exist beforehand.
    if (file_ops::exists(to)) {
        throw InstallException("Cannot move " + name + ": " + to + " already exists.");
    }
    file_ops::makeFolders(targetRoot);
    // Without a size only the margin is required.
    const std::int64_t total = folderSize(from, cancel).value_or(0);
    requireSpace(targetRoot, static_cast<std::uint64_t>(total));
    // A running app (on Windows) holds its folder: trying to move it aside and back tells,
    // before anything is copied. A kill in between is what recovery repairs for an update.
    app_in_use::guard(name, [&] {
        const std::string aside = sibling_folders::stamped(from, sibling_folders::kOld);
        file_ops::rename(from, aside);
        file_ops::rename(aside, from);
    });

    const std::string baseDir = _stateService.getLauncherBaseDir();
    // The temporary folder sits beside the target, so the final step is a rename within one folder
    // and not a second copy.
    const MoveRecord record{id, from, to, sibling_folders::stamped(to, kMoving)};
    // Written before the first byte is copied: after a kill, this record is how recoverMoves finds
    // the partial copy.
    record.write(baseDir);
    _step(MoveStep::RecordWritten);
    const std::string recordPath = MoveRecord::pathFor(baseDir, id);
    try {
        report(FlowPhase::Copying, 0, total);
        VerifiedCopy copy;
        bool first = true;
        copy.copy(
            from, record.staging,
            [&](std::int64_t bytes) { report(FlowPhase::Copying, bytes, total); }, cancel,
            [&] {
                // The callback can run many times during the copy; this step is reported only the
                // first time.
                if (first) _step(MoveStep::PartlyCopied);
                first = false;
            });
        _step(MoveStep::Copied);
        report(FlowPhase::Checking, 0, std::nullopt);
        copy.verify({}, cancel);
        _step(MoveStep::Verified);
        // The last point where a cancel is honoured. From here the move runs through to the
        // switch.
        CancelToken::throwIfCanceled(cancel);
        report(FlowPhase::Finishing, 0, std::nullopt);
        // The target name appears only now, with a copy that is complete and verified.
        file_ops::rename(record.staging, to);
        // Flushed before the state points to it, so that a power cut does not leave the state
        // naming a folder whose data never reached the disk.
        storage_flush::flushTree(to);
        _step(MoveStep::MovedIn);
        _stateService.update([&](const AppState& current) {
            const InstalledAppEntry* entry = current.installedApps.find(id);
            // Starts from the entry as it is now, not as it was before the long copy, so changes
            // made to other fields meanwhile are kept. The earlier entry serves only if the
            // current one is gone.
            InstalledAppEntry moved = entry ? *entry : *found;
            moved.installDir = to;
            return current.copyWith(std::nullopt, std::nullopt,
                                    current.installedApps.with(id, moved));
        });
    } catch (...) {
        // Not switched: the source is the app; the copy goes.
        removeQuietly(record.staging);
        // Holds the copy when the failure came after the rename.
        removeQuietly(to);
        removeQuietly(recordPath);
        throw;
    }
    // No rollback from here on: the state names the new folder.
    _step(MoveStep::Switched);
    // The kept previous version stays behind with the old folder's volume: it goes too.
    removeQuietly(previous_version::folderOf(from));
    removeQuietly(previous_version::recordOf(from));
    // Unlike the quiet removals above, a failure here reaches the caller. The record then stays,
    // and recoverMoves tries the deletion again.
    file_ops::removeAll(from);
    _step(MoveStep::SourceDeleted);
    removeQuietly(recordPath);
}

// Returns the paths it really deleted. An item that cannot be removed is logged and does not stop
// the others.
std::vector<std::string> MoveService::recoverMoves(StateService& stateService) {
    std::vector<std::string> removed;
    const std::string folder = MoveRecord::folderIn(stateService.getLauncherBaseDir());
    std::error_code error;
    if (!fs::is_directory(file_ops::toPath(folder), error)) return removed;
    const AppState state = stateService.load();
    for (const auto& item : fs::directory_iterator(file_ops::toPath(folder), error)) {
        const std::optional<MoveRecord> record = MoveRecord::read(item.path());
        if (!record) {
            // A record cut short: it was written before anything was copied.
            std::error_code ignored;
            fs::remove(item.path(), ignored);
            continue;
        }
        // Only what a move of this id makes is ever deleted: its copy "<to>" named by the id,
        // the temporary "<to>_moving_<ms>" beside it, and a source that is not the copy.
        const std::string toName = utf8Name(file_ops::toPath(record->to));
        // For id "demo" and target "/apps/demo", a temporary folder "/apps/demo_moving_123"
        // passes, while a target ending in another name does not. Source and target may not
        // contain each other, or deleting one would take the other with it. A record that fails is
        // left in place and nothing it names is touched.
        const bool named = win_path::isContainedName(record->id) && toName == record->id &&
                           record->staging.rfind(record->to + std::string(kMoving), 0) == 0 &&
                           !isWithin(normalized(record->to), normalized(record->from)) &&
                           !isWithin(normalized(record->from), normalized(record->to));
        if (!named) {
            qWarning("Recovery of a move: a record that no move wrote: %s",
                     utf8Name(item.path()).c_str());
            continue;
        }
        const InstalledAppEntry* entry = state.installedApps.find(record->id);
        // Plain text comparison is enough, since moveApp stores the same string in the record and
        // in the entry. An app no longer in the state counts as not switched, so its source is
        // left alone.
        const bool switched = entry && entry->installDir == record->to;
        std::vector<std::string> paths{record->staging};
        if (switched) {
            paths.push_back(previous_version::folderOf(record->from));
            paths.push_back(previous_version::recordOf(record->from));
            paths.push_back(record->from);
        } else {
            // The move never reached the state, so a finished copy under the target name is
            // dropped as well.
            paths.push_back(record->to);
        }
        bool settled = true;
        for (const std::string& path : paths) {
            if (!file_ops::exists(path)) continue;
            try {
                file_ops::removeAll(path);
                removed.push_back(path);
            } catch (const std::exception& failure) {
                qWarning("Recovery of a move: %s", failure.what());
                settled = false;
            }
        }
        // The record goes only when nothing is left to delete; otherwise the next recovery tries
        // again.
        if (settled) {
            std::error_code ignored;
            fs::remove(item.path(), ignored);
        }
    }
    return removed;
}
