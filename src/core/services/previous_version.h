#pragma once

#include <optional>
#include <string>

#include "models/state_model.h"

// The version that an update replaced, kept beside the application folder "<appDir>" until the
// next update (one version): its folder "<appDir>.previous" and its record
// "<appDir>.previous.json", which holds the state entry that described it (version, launch
// settings). Only both together are a kept version: the folder only ever arrives whole (one
// rename), and the record goes before the folder is deleted. A record without its folder, or a
// folder without its record, is what a kill left; recovery deletes it. state.json is not
// touched: the record is the kept version's own document.
namespace previous_version {

struct Kept {
    std::string folder;
    InstalledAppEntry entry;
};

std::string folderOf(const std::string& appDir);
std::string recordOf(const std::string& appDir);

// The kept version of the application folder, when both the folder and a readable record are
// there.
std::optional<Kept> find(const std::string& appDir);

// The version that the record names, whether or not the folder is there.
std::optional<std::string> recordedVersion(const std::string& appDir);

// Keeps `replaced` (the old folder, moved aside by the update) as the version before the one
// now in `appDir`, described by `entry`. Any version kept before goes first. The record is
// written before the folder is moved, so a kill in between leaves a record without a folder
// (nothing kept). A folder that cannot be moved beside `appDir` (another volume) is deleted:
// nothing is kept then. Throws FileSystemError only when the old kept version cannot go.
void keep(const std::string& replaced, const std::string& appDir, const InstalledAppEntry& entry);

// Deletes the record, then the kept folder; missing ones are fine. Throws FileSystemError.
void remove(const std::string& appDir);

}  // namespace previous_version
