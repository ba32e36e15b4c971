#include "services/flow_recovery.h"

#include "manifest/installed_manifests.h"

#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "files/sibling_folders.h"
#include "services/flow_turn.h"
#include "services/move_service.h"
#include "services/previous_version.h"
#include "services/state_service.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSwapSuffix = ".swap";

std::string fileName(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stamp>" or "<stamp>_<n>" (a second folder moved aside in the same millisecond).
bool isStamp(const std::string& text, bool allowCounter) {
    const auto underscore = text.find('_');
    if (underscore == std::string::npos) return isDigits(text);
    return allowCounter && isDigits(text.substr(0, underscore)) &&
           isDigits(text.substr(underscore + 1));
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

enum class Leftover { None, Temporary, Staging, Old };

// What a sibling's name says it is, for the application folder named `app`.
Leftover classify(const std::string& name, const std::string& app) {
    if (!startsWith(name, app + "_")) return Leftover::None;
    const std::string rest = name.substr(app.size());
    using namespace sibling_folders;
    if (startsWith(rest, kOld) && isStamp(rest.substr(kOld.size()), true)) return Leftover::Old;
    if (startsWith(rest, kTemporary) && isStamp(rest.substr(kTemporary.size()), false)) {
        return Leftover::Temporary;
    }
    if (startsWith(rest, kStaging)) {
        const std::string stamps = rest.substr(kStaging.size());
        const auto tmp = stamps.find(kTemporary);
        if (tmp == std::string::npos) return isDigits(stamps) ? Leftover::Staging : Leftover::None;
        // The staging folder's own unpacking folder.
        return isDigits(stamps.substr(0, tmp)) && isDigits(stamps.substr(tmp + kTemporary.size()))
                   ? Leftover::Temporary
                   : Leftover::None;
    }
    return Leftover::None;
}

// The moment in a "_old_<ms>[_<n>]" name, for ordering: newest first.
std::pair<long long, long long> oldStamp(const std::string& name, const std::string& app) {
    const std::string stamp = name.substr(app.size() + sibling_folders::kOld.size());
    const auto underscore = stamp.find('_');
    const long long ms = std::stoll(stamp.substr(0, underscore));
    const long long n =
        underscore == std::string::npos ? 0 : std::stoll(stamp.substr(underscore + 1));
    return {ms, n};
}

bool isRealFolder(const fs::directory_entry& item) { return file_ops::isRealFolder(item.path()); }

std::optional<std::string> readSwapRecord(const std::string& path) {
    std::ifstream in(file_ops::toPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const InstalledAppEntry* entryFor(const AppState& state, const std::string& appDir,
                                  const std::string& name) {
    for (const auto& [id, entry] : state.installedApps.items()) {
        if (entry.installDir == appDir) return &entry;
    }
    return state.installedApps.find(name);
}

void removeLogged(const std::string& path, FlowRecovery::Outcome& outcome) {
    try {
        file_ops::removeAll(path);
        outcome.removed.push_back(path);
    } catch (const std::exception& error) {
        qWarning("Recovery: %s", error.what());
    }
}

// What a folder's listing holds of one application folder's leftovers.
struct Siblings {
    // "<name>_old_<ms>[_<n>]" folders with their stamps.
    std::vector<std::pair<std::pair<long long, long long>, std::string>> olds;
    // Unpacking and staging folders.
    std::vector<std::string> leftovers;
    // Cut-short writes of the swap record and of a kept version's record.
    std::vector<std::string> swapTemporaries;
};

// Each prefix of `name` that ends just before one of the `separator`s in it.
template <typename Visit>
void forEachPrefixBefore(const std::string& name, const std::string& separator,
                         const Visit& visit) {
    for (auto at = name.find(separator, 1); at != std::string::npos;
         at = name.find(separator, at + 1)) {
        visit(name.substr(0, at));
    }
}

// Lists `parent` once and sorts what it holds to the application folders of the given names
// in it. Items are matched by the name before their "_" or ".swap.", looked up among the
// names, so the work grows with the folder's size, not with its size times the apps in it.
// False when the folder cannot be listed.
bool listSiblings(const std::string& parent, const std::set<std::string>& names,
                  std::map<std::string, Siblings>& siblings) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(file_ops::toPath(parent), error)) {
        const std::string itemName = fileName(item.path());
        std::error_code ignored;
        if (item.is_regular_file(ignored)) {
            // The swap record's and the kept version's record's cut-short writes.
            for (const std::string& suffix :
                 {std::string(kSwapSuffix), previous_version::recordOf("")}) {
                forEachPrefixBefore(itemName, suffix + ".", [&](const std::string& app) {
                    if (names.count(app) && atomic_file::isTemporaryFor(itemName, app + suffix)) {
                        siblings[app].swapTemporaries.push_back(utf8(item.path()));
                    }
                });
            }
            continue;
        }
        if (!isRealFolder(item)) continue;
        forEachPrefixBefore(itemName, "_", [&](const std::string& app) {
            if (!names.count(app)) return;
            switch (classify(itemName, app)) {
                case Leftover::Old:
                    siblings[app].olds.emplace_back(oldStamp(itemName, app), utf8(item.path()));
                    break;
                case Leftover::Temporary:
                case Leftover::Staging:
                    siblings[app].leftovers.push_back(utf8(item.path()));
                    break;
                case Leftover::None:
                    break;
            }
        });
    }
    return !error;
}

// Brings back or deletes, beside one application folder, what its listing shows.
void repairBeside(const std::string& appDir, bool installed, const AppState& state,
                  Siblings siblings, FlowRecovery::Outcome& outcome) {
    const std::string name = fileName(file_ops::toPath(appDir));
    const std::string swapRecord = appDir + kSwapSuffix;
    auto& olds = siblings.olds;
    auto& leftovers = siblings.leftovers;
    std::sort(olds.rbegin(), olds.rend());

    bool settled = true;
    if (!olds.empty()) {
        const std::string newest = olds.front().second;
        bool bringBack = installed && !file_ops::exists(appDir);
        std::optional<std::string> discarded;
        if (!bringBack) {
            // Both folders are there: the swap record tells whether the state was saved with
            // the new version (keep it) or not (the old one is what the state describes).
            const auto record = readSwapRecord(swapRecord);
            const InstalledAppEntry* entry = entryFor(state, appDir, name);
            if (installed && record && entry && entry->version != *record) {
                // A roll back cut short before its save had moved the kept version in: it goes
                // back to being kept. Anything else in its place was a new version to discard.
                const std::string kept = previous_version::folderOf(appDir);
                const bool wasKept =
                    !file_ops::exists(kept) && previous_version::recordedVersion(appDir) == *record;
                discarded =
                    wasKept ? kept : sibling_folders::stamped(appDir, sibling_folders::kTemporary);
                try {
                    file_ops::rename(appDir, *discarded);
                    if (wasKept) discarded.reset();
                    bringBack = true;
                } catch (const std::exception& failure) {
                    qWarning("Recovery: %s", failure.what());
                    return;
                }
            }
        }
        std::size_t first = 0;
        if (bringBack) {
            try {
                file_ops::rename(newest, appDir);
                outcome.restored.push_back(appDir);
                first = 1;
                if (discarded) leftovers.push_back(*discarded);
            } catch (const std::exception& failure) {
                // Left where they are, under their other names: not lost, tried again next time.
                qWarning("Recovery: %s", failure.what());
                settled = false;
                olds.clear();
            }
        }
        for (std::size_t i = first; i < olds.size(); ++i) removeLogged(olds[i].second, outcome);
    }
    for (const std::string& path : leftovers) removeLogged(path, outcome);
    for (const std::string& path : siblings.swapTemporaries) removeLogged(path, outcome);
    if (settled && file_ops::isFile(swapRecord)) removeLogged(swapRecord, outcome);
    if (!settled) return;
    // Half of a kept previous version (a kill while it was kept, rolled back or deleted) is
    // none: the other half goes.
    const std::string kept = previous_version::folderOf(appDir);
    const std::string keptRecord = previous_version::recordOf(appDir);
    const bool keptFolder = file_ops::isRealFolder(file_ops::toPath(kept));
    const bool record = previous_version::recordedVersion(appDir).has_value();
    if (keptFolder && record) return;
    if (keptFolder) removeLogged(kept, outcome);
    if (file_ops::exists(keptRecord)) removeLogged(keptRecord, outcome);
}

}  // namespace

FlowRecovery::Outcome FlowRecovery::recoverAtStart(StateService& stateService,
                                                   const CancelToken* cancel) {
    const FlowTurn turn(cancel);
    return recoverDuringTurn(stateService);
}

FlowRecovery::Outcome FlowRecovery::recoverDuringTurn(StateService& stateService) {
    Outcome outcome;
    for (std::string& path : stateService.removeTemporaryFiles()) {
        outcome.removed.push_back(std::move(path));
    }
    // A move cut short first: what it leaves is not named like the others' leftovers.
    for (std::string& path : MoveService::recoverMoves(stateService)) {
        outcome.removed.push_back(std::move(path));
    }
    for (std::string& path :
         InstalledManifests(stateService.getLauncherBaseDir()).removeTemporaryFiles()) {
        outcome.removed.push_back(std::move(path));
    }
    const AppState state = stateService.load();
    // Each folder an application has or would have, and whether an installed entry names it
    // (the folder of an uninstalled application is never brought back).
    std::map<std::string, bool> appDirs;
    for (const auto& [id, entry] : state.installedApps.items()) {
        appDirs[app_paths::join(stateService.installRootDirOf(state.settings), id)] |=
            entry.installed;
        if (!entry.installDir.empty()) appDirs[entry.installDir] |= entry.installed;
    }
    // Each folder is listed once, for all the application folders in it: listing the install
    // root once per app would make recovery quadratic in the number of apps.
    std::map<std::string, std::set<std::string>> namesByParent;
    for (const auto& [appDir, installed] : appDirs) {
        const std::string name = fileName(file_ops::toPath(appDir));
        if (!name.empty()) namesByParent[app_paths::dirName(appDir)].insert(name);
    }
    std::map<std::string, std::map<std::string, Siblings>> listings;
    for (const auto& [parent, names] : namesByParent) {
        if (!listSiblings(parent, names, listings[parent])) listings.erase(parent);
    }
    for (const auto& [appDir, installed] : appDirs) {
        const std::string name = fileName(file_ops::toPath(appDir));
        const auto listing = listings.find(app_paths::dirName(appDir));
        // A folder that cannot be listed is left for the next time.
        if (name.empty() || listing == listings.end()) continue;
        try {
            repairBeside(appDir, installed, state, std::move(listing->second[name]), outcome);
        } catch (const std::exception& error) {
            // A repair that cannot be made now is tried again before the next flow.
            qWarning("Recovery beside %s: %s", appDir.c_str(), error.what());
        }
    }
    for (const std::string& path : outcome.restored) qInfo("Recovery: moved back %s", path.c_str());
    for (const std::string& path : outcome.removed) qInfo("Recovery: deleted %s", path.c_str());
    return outcome;
}

FlowRecovery::SwapRecord::SwapRecord(std::string appDir, const std::string& newVersion)
    : _appDir(std::move(appDir)) {
    atomic_file::write(_appDir + kSwapSuffix, newVersion);
}

FlowRecovery::SwapRecord::~SwapRecord() {
    std::error_code ignored;
    fs::remove(file_ops::toPath(_appDir + kSwapSuffix), ignored);
}
