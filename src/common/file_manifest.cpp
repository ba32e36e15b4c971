/*
 * Converts a file manifest to and from JSON and defines the plain path form that its entries use.
 * toJson writes the lists as they stand, while fromJson checks members through small helpers that
 * throw FileManifestError naming the place. The archive's own data is read first because byte
 * ranges are checked against its size; files and folders are sorted at the end, which find depends
 * on for its binary search. plainEntryPath serves both fromJson and the code that reads archives,
 * so one rule decides which names are accepted.
 */
#include "common/file_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// The reference points into the given object, so the parsed document must outlive it. A null value
// counts as present.
const Json& member(const Json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) throw FileManifestError(where + " has no member \"" + key + "\"");
    return *it;
}

std::string text(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_string()) throw FileManifestError(where + "." + key + " is not a text");
    return value.get<std::string>();
}

// JSON 5.0 is a floating-point number and is refused. 9223372036854775808, one above INT64_MAX,
// fails the first test, turns negative in the second and is refused too.
std::int64_t count(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return value.get<std::int64_t>();
    }
    throw FileManifestError(where + "." + key + " is not a whole number of zero or more");
}

std::string digest(const Json& object, const char* key, const std::string& where) {
    const std::string value = text(object, key, where);
    const bool hex = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) throw FileManifestError(where + "." + key + " is not a SHA-256 digest");
    return value;
}

// "a//b" is refused because its plain form is "a/b". The empty path equals its own plain form and
// so needs a test of its own.
std::string checkedPath(const std::string& path, const std::string& where) {
    const auto plain = plainEntryPath(path);
    if (!plain || *plain != path || path.empty()) {
        throw FileManifestError(where + " names the unsafe path \"" + path + "\"");
    }
    return path;
}

}  // namespace

// Cuts the name at both kinds of slash and joins the parts that count: "./a//b\c/" becomes
// "a/b/c". Names such as "." or "" give an empty text, not nullopt, and callers decide what that
// means.
std::optional<std::string> plainEntryPath(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    const auto flush = [&]() -> bool {
        // A ".." is refused wherever it stands, never resolved, so "a/../b" fails although it
        // would stay inside.
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
        return true;
    };
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    for (const char c : name) {
        if (c == '\0' || c == ':') return std::nullopt;
        if (c == '/' || c == '\\') {
            if (!flush()) return std::nullopt;
        } else {
            part += c;
        }
    }
    if (!flush()) return std::nullopt;
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
    return joined;
}

// Needs files in ascending path order, which ArchiveFileManifest::build and fromJson provide; out
// of order, a path that is present can be missed. The pointer is valid until files changes.
const FileManifestEntry* FileManifest::find(const std::string& path) const {
    const auto it = std::lower_bound(
        files.begin(), files.end(), path,
        [](const FileManifestEntry& entry, const std::string& p) { return entry.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

std::int64_t FileManifest::totalSize() const {
    std::int64_t total = 0;
    for (const FileManifestEntry& file : files) total += file.size;
    return total;
}

// The ordered JSON type keeps members in the order written here, so equal manifests give equal
// text.
std::string FileManifest::toJson() const {
    Json list = Json::array();
    for (const FileManifestEntry& file : files) {
        Json item = {{"path", file.path},
                     {"size", file.size},
                     {"sha256", file.sha256},
                     {"executable", file.executable}};
        if (file.zip) {
            item["zip"] = {{"offset", file.zip->offset},
                           {"dataOffset", file.zip->dataOffset},
                           {"compressedSize", file.zip->compressedSize},
                           {"method", file.zip->method}};
        }
        list.push_back(std::move(item));
    }
    const Json document = {
        {"schemaVersion", 1},
        {"archive", {{"name", archiveName}, {"size", archiveSize}, {"sha256", archiveSha256}}},
        {"files", list},
        {"folders", folders}};
    return document.dump();
}

FileManifest FileManifest::fromJson(const std::string& source) {
    // With exceptions off, broken JSON parses to a discarded value, which is not an object and
    // fails the next test.
    const Json document = Json::parse(source, nullptr, false);
    if (!document.is_object()) throw FileManifestError("The manifest is not a JSON object");
    const Json& schema = member(document, "schemaVersion", "manifest");
    // The type is tested first: get on a text would throw the JSON library's own exception instead
    // of FileManifestError.
    if (!schema.is_number_integer() || schema.get<std::int64_t>() != 1) {
        throw FileManifestError("The manifest's schemaVersion is not 1");
    }
    FileManifest manifest;
    const Json& archive = member(document, "archive", "manifest");
    if (!archive.is_object()) throw FileManifestError("manifest.archive is not an object");
    manifest.archiveName = text(archive, "name", "archive");
    manifest.archiveSize = count(archive, "size", "archive");
    manifest.archiveSha256 = digest(archive, "sha256", "archive");

    const Json& files = member(document, "files", "manifest");
    if (!files.is_array()) throw FileManifestError("manifest.files is not an array");
    for (const Json& item : files) {
        if (!item.is_object()) throw FileManifestError("manifest.files holds a non-object");
        FileManifestEntry entry;
        entry.path = checkedPath(text(item, "path", "file"), "file");
        const std::string where = "file \"" + entry.path + "\"";
        entry.size = count(item, "size", where);
        entry.sha256 = digest(item, "sha256", where);
        const Json& executable = member(item, "executable", where);
        if (!executable.is_boolean()) throw FileManifestError(where + ".executable is no boolean");
        entry.executable = executable.get<bool>();
        if (const auto zip = item.find("zip"); zip != item.end() && !zip->is_null()) {
            if (!zip->is_object()) throw FileManifestError(where + ".zip is not an object");
            ZipEntryRange range;
            range.offset = count(*zip, "offset", where);
            range.dataOffset = count(*zip, "dataOffset", where);
            range.compressedSize = count(*zip, "compressedSize", where);
            range.method = static_cast<int>(count(*zip, "method", where));
            // A range must lie inside the archive, its data after its header.
            if (range.dataOffset < range.offset + 30 ||
                range.compressedSize > manifest.archiveSize - range.dataOffset ||
                (range.method != 0 && range.method != 8) ||
                (range.method == 0 && range.compressedSize != entry.size)) {
                // For offset 100 in an archive of 1000 bytes, data may start at 130 at the
                // earliest; starting at 140 it may hold 860 bytes, and 861 are refused.
                throw FileManifestError(where + " has an impossible byte range");
            }
            entry.zip = range;
        }
        manifest.files.push_back(std::move(entry));
    }
    // Sorting accepts files in whatever order the document lists them and brings equal paths
    // together for the duplicate check.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    for (std::size_t i = 1; i < manifest.files.size(); ++i) {
        if (manifest.files[i].path == manifest.files[i - 1].path) {
            throw FileManifestError("The manifest names \"" + manifest.files[i].path + "\" twice");
        }
    }

    const Json& folders = member(document, "folders", "manifest");
    if (!folders.is_array()) throw FileManifestError("manifest.folders is not an array");
    for (const Json& folder : folders) {
        if (!folder.is_string()) throw FileManifestError("manifest.folders holds a non-text");
        manifest.folders.push_back(checkedPath(folder.get<std::string>(), "folder"));
    }
    std::sort(manifest.folders.begin(), manifest.folders.end());
    // A folder given twice is merged, not refused as a file is: "b", "a", "b" becomes "a", "b".
    manifest.folders.erase(std::unique(manifest.folders.begin(), manifest.folders.end()),
                           manifest.folders.end());
    return manifest;
}
