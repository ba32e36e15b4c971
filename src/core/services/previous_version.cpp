/*
 * Derives two sibling paths from an application folder's path and treats what lies there as one
 * unit. keep() clears the old pair through remove(), writes the new record and then renames the
 * folder into place. find() needs both halves, while recordedVersion() reads the record alone.
 * Nothing is held in memory, so each call sees the disk as it is then.
 */
#include "services/previous_version.h"

#include <QtGlobal>

#include <fstream>
#include <sstream>

#include "files/atomic_file.h"
#include "files/file_ops.h"

namespace previous_version {

namespace {

// Appended to the path as text: "/apps/demo" gives "/apps/demo.previous" and
// "/apps/demo.previous.json". The path must not end in a separator, or both names would land
// inside the application folder.
constexpr const char* kFolderSuffix = ".previous";
constexpr const char* kRecordSuffix = ".previous.json";

std::optional<InstalledAppEntry> readRecord(const std::string& path) {
    std::ifstream in(file_ops::toPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const Json document = Json::parse(text.str());
        // The entry is the part read back; the top-level "version" that keep() writes is not
        // looked at here.
        if (!document.is_object() || !document.contains("entry")) return std::nullopt;
        return InstalledAppEntry::fromJson(document.at("entry"));
    } catch (const std::exception&) {
        // A damaged record keeps nothing.
        return std::nullopt;
    }
}

}  // namespace

std::string folderOf(const std::string& appDir) { return appDir + kFolderSuffix; }

std::string recordOf(const std::string& appDir) { return appDir + kRecordSuffix; }

std::optional<Kept> find(const std::string& appDir) {
    const std::string folder = folderOf(appDir);
    if (!file_ops::isRealFolder(file_ops::toPath(folder))) return std::nullopt;
    std::optional<InstalledAppEntry> entry = readRecord(recordOf(appDir));
    if (!entry) return std::nullopt;
    return Kept{folder, std::move(*entry)};
}

std::optional<std::string> recordedVersion(const std::string& appDir) {
    std::optional<InstalledAppEntry> entry = readRecord(recordOf(appDir));
    if (!entry) return std::nullopt;
    return entry->version;
}

void keep(const std::string& replaced, const std::string& appDir, const InstalledAppEntry& entry) {
    remove(appDir);
    Json document = Json::object();
    document["version"] = entry.version;
    document["entry"] = entry.toJson();
    atomic_file::write(recordOf(appDir), document.dump(2, ' ', false) + "\n");
    try {
        file_ops::rename(replaced, folderOf(appDir));
    } catch (const std::exception& error) {
        // A failed rename is logged and not thrown, so the caller goes on without a kept version.
        qWarning("The previous version is not kept: %s", error.what());
        try {
            file_ops::removeAll(replaced);
            file_ops::removeAll(recordOf(appDir));
        } catch (const std::exception&) {
            // Only space: the folder is an "_old_" leftover that recovery deletes.
        }
    }
}

void remove(const std::string& appDir) {
    // The record first: a folder cut short by a kill while it is deleted is then no kept
    // version, only a leftover that recovery deletes.
    file_ops::removeAll(recordOf(appDir));
    file_ops::removeAll(folderOf(appDir));
}

}  // namespace previous_version
