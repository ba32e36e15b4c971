#include "manifest/delta_build.h"

#include <filesystem>
#include <map>

#include "common/file_system_error.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "manifest/file_verifier.h"
#include "manifest/manifest_files.h"
#include "manifest/zip_entry_fetcher.h"

namespace {

using manifest_files::nativePath;

// Links `to` to `from` once `from` is checked to hold the entry's bytes.
bool linkChecked(const std::string& from, const std::string& to, const FileManifestEntry& entry,
                 const CancelToken* cancel) {
    std::int64_t size = 0;
    try {
        if (FileVerifier::sha256Of(from, &size, cancel) != entry.sha256 || size != entry.size) {
            return false;
        }
    } catch (const FileSystemError&) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_hard_link(file_ops::toPath(from), file_ops::toPath(to), error);
    return !error;
}

// Same bytes and mode, wherever the file is.
std::string contentKey(const FileManifestEntry& file) {
    return file.sha256 + ' ' + std::to_string(file.size) + (file.executable ? " x" : "");
}

}  // namespace

std::optional<DeltaBuild::Plan> DeltaBuild::plan(const FileManifest& installed,
                                                 const FileManifest& next, std::string& reason) {
    // The installed files by content, for files that moved to another path.
    std::map<std::string, const FileManifestEntry*> byContent;
    for (const FileManifestEntry& file : installed.files) {
        byContent.emplace(contentKey(file), &file);
    }
    Plan plan;
    for (const FileManifestEntry& file : next.files) {
        const FileManifestEntry* same = installed.find(file.path);
        if (same && same->sameContent(file)) {
            plan.kept.push_back({&file, same->path});
            continue;
        }
        const auto moved = byContent.find(contentKey(file));
        if (moved != byContent.end()) {
            plan.kept.push_back({&file, moved->second->path});
            continue;
        }
        if (!file.zip) {
            reason = "the archive cannot be fetched in parts";
            return std::nullopt;
        }
        plan.fetched.push_back(&file);
    }
    try {
        plan.downloadBytes = ZipEntryFetcher::bytesOf(plan.fetched);
    } catch (const std::invalid_argument& error) {
        reason = error.what();
        return std::nullopt;
    }
    if (plan.downloadBytes > next.archiveSize / 2) {
        reason = "the changes are more than half of the archive";
        return std::nullopt;
    }
    return plan;
}

void DeltaBuild::build(const Plan& plan, const FileManifest& next, const std::string& appDir,
                       const std::string& staging, bool hardLinks, ZipEntryFetcher& fetcher,
                       const Progress& progress, const CancelToken* cancel) {
    if (file_ops::exists(staging)) throw FileSystemError(staging + " is in the way");
    file_ops::makeFolders(staging);
    for (const std::string& folder : next.folders)
        file_ops::makeFolders(nativePath(staging, folder));
    const auto makeParent = [&](const std::string& relative) {
        const auto slash = relative.rfind('/');
        if (slash != std::string::npos) {
            file_ops::makeFolders(nativePath(staging, relative.substr(0, slash)));
        }
    };

    std::int64_t keptTotal = 0;
    for (const Kept& kept : plan.kept) keptTotal += kept.entry->size;
    std::int64_t keptDone = 0;
    std::vector<const FileManifestEntry*> fetched = plan.fetched;
    for (const Kept& kept : plan.kept) {
        CancelToken::throwIfCanceled(cancel);
        const FileManifestEntry& entry = *kept.entry;
        makeParent(entry.path);
        const std::string from = nativePath(appDir, kept.from);
        const std::string to = nativePath(staging, entry.path);
        // A link shares the file's mode too: only where the mode is the same.
        const bool good = hardLinks ? linkChecked(from, to, entry, cancel)
                                    : manifest_files::copyChecked(from, to, entry, cancel);
        if (!good) {
            // Changed since it was installed: the archive has it.
            std::error_code ignored;
            std::filesystem::remove(file_ops::toPath(to), ignored);
            if (!entry.zip) {
                throw InstallException(kept.from + " was changed and cannot be fetched alone");
            }
            fetched.push_back(&entry);
            continue;
        }
        keptDone += entry.size;
        if (progress) progress(false, keptDone, keptTotal);
    }
    for (const FileManifestEntry* entry : fetched) makeParent(entry->path);
    if (!fetched.empty()) {
        fetcher.fetch(
            fetched,
            [&](const FileManifestEntry& entry) { return nativePath(staging, entry.path); },
            [&](std::int64_t received, std::int64_t total) {
                CancelToken::throwIfCanceled(cancel);
                if (progress) progress(true, received, total);
            });
    }
}
