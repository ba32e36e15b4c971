/*
 * Builds the folder of an app's next version from the installed files plus the few archive entries
 * that differ. The plan sorts the next version's files into kept and fetched ones, or gives up
 * with a reason when a delta is impossible or not worth it. The build then fills a new staging
 * folder: worker threads copy or link the kept files while the calling thread downloads the rest.
 * Kept files that no longer match the manifest are downloaded in a second round, after the workers
 * have been joined. The plan points into the next manifest, which must outlive it.
 */
#include "manifest/delta_build.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
        // The hash call fills `size`, so it has to stand on the left of the ||. An unreadable or
        // missing file gives false, like one with other bytes; a cancel is not caught here.
        if (FileVerifier::sha256Of(from, &size, cancel) != entry.sha256 || size != entry.size) {
            return false;
        }
    } catch (const FileSystemError&) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_hard_link(file_ops::toPath(from), file_ops::toPath(to), error);
    // A link that cannot be made, for example across volumes, also gives false, and the caller
    // then downloads the file.
    return !error;
}

// Same bytes and mode, wherever the file is.
std::string contentKey(const FileManifestEntry& file) {
    // A file of 120 bytes gives "<sha256> 120", or "<sha256> 120 x" when executable, so equal
    // bytes with another mode do not match.
    return file.sha256 + ' ' + std::to_string(file.size) + (file.executable ? " x" : "");
}

}  // namespace

std::optional<DeltaBuild::Plan> DeltaBuild::plan(const FileManifest& installed,
                                                 const FileManifest& next, std::string& reason) {
    // The installed files by content, for files that moved to another path.
    std::map<std::string, const FileManifestEntry*> byContent;
    for (const FileManifestEntry& file : installed.files) {
        // Of several installed files with the same content the first stays; either would do as a
        // source.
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
        // One changed file without zip data refuses the whole plan, since the build has no other
        // way to get it.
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
    // Exactly half still passes: for an archive of 1000 bytes, 500 are accepted and 501 are not.
    if (plan.downloadBytes > next.archiveSize / 2) {
        reason = "the changes are more than half of the archive";
        return std::nullopt;
    }
    return plan;
}

void DeltaBuild::build(const Plan& plan, const FileManifest& next, const std::string& appDir,
                       const std::string& staging, bool hardLinks, ZipEntryFetcher& fetcher,
                       const Progress& progress, const CancelToken* cancel) {
    // Starting from an absent folder keeps leftovers of another build from mixing with this one.
    if (file_ops::exists(staging)) throw FileSystemError(staging + " is in the way");
    // Every folder once, before any file: the workers below only write files.
    std::set<std::string> folders(next.folders.begin(), next.folders.end());
    for (const FileManifestEntry& file : next.files) {
        // Adds each parent of the file: "a/b/c.txt" gives "a" and "a/b". The set drops repeats and
        // sorts a parent before its children.
        for (auto slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            folders.insert(file.path.substr(0, slash));
        }
    }
    file_ops::makeFolders(staging);
    for (const std::string& folder : folders) file_ops::makeFolders(nativePath(staging, folder));

    // The unchanged files are copied (or linked) and checked on a worker per core while this
    // thread fetches the changed ones over the network.
    std::int64_t keptTotal = 0;
    for (const Kept& kept : plan.kept) keptTotal += kept.entry->size;
    std::atomic<std::size_t> cursor{0};
    std::atomic<unsigned> finished{0};
    std::atomic<std::int64_t> keptDone{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards the two below
    std::vector<const FileManifestEntry*> changedSince;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            // The atomic increment gives each index to one worker, so no file is handled twice.
            for (std::size_t i = cursor++; i < plan.kept.size() && !stop; i = cursor++) {
                // A canceled worker leaves without recording a failure; the check after the join
                // turns that into an exception.
                if (CancelToken::isCanceled(cancel)) break;
                const FileManifestEntry& entry = *plan.kept[i].entry;
                const std::string from = nativePath(appDir, plan.kept[i].from);
                const std::string to = nativePath(staging, entry.path);
                // A linked file shares its data with the installed one, so writing to it in place
                // would change both.
                const bool good = hardLinks ? linkChecked(from, to, entry, cancel)
                                            : manifest_files::copyChecked(from, to, entry, cancel);
                if (good) {
                    keptDone += entry.size;
                    continue;
                }
                // Changed since it was installed: the archive has it.
                std::error_code ignored;
                // Clears what a failed copy may have left where the download will write.
                std::filesystem::remove(file_ops::toPath(to), ignored);
                std::lock_guard lock(mutex);
                changedSince.push_back(&entry);
            }
        } catch (...) {
            // An exception that left a thread function would end the process. The first one is
            // kept for the calling thread, and `stop` makes the other workers quit.
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
        // Counted after a failure as well, or the waiting loop below would not end.
        ++finished;
    };
    // hardware_concurrency may return 0, which gives one worker; 16 cores give 8.
    const unsigned count = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 8));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < count && !plan.kept.empty(); ++t) workers.emplace_back(work);
    const auto joinAll = [&] {
        stop = stop || CancelToken::isCanceled(cancel);
        for (std::thread& worker : workers) {
            if (worker.joinable()) worker.join();
        }
    };
    const auto fetch = [&](const std::vector<const FileManifestEntry*>& entries) {
        if (entries.empty()) return;
        fetcher.fetch(
            entries,
            [&](const FileManifestEntry& entry) { return nativePath(staging, entry.path); },
            [&](std::int64_t received, std::int64_t total) {
                CancelToken::throwIfCanceled(cancel);
                if (progress) progress(true, received, total);
            });
    };
    try {
        fetch(plan.fetched);
    } catch (...) {
        stop = true;
        // The workers use this function's locals by reference, and destroying a thread that is not
        // joined ends the process, so they are joined before the error goes on.
        joinAll();
        throw;
    }
    // Without kept files there are no workers, and the loop is skipped.
    while (finished < workers.size()) {
        if (CancelToken::isCanceled(cancel)) stop = true;
        if (progress) progress(false, keptDone, keptTotal);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    joinAll();
    if (failure) std::rethrow_exception(failure);
    // Without this, a cancel would pass for success with files absent from staging.
    CancelToken::throwIfCanceled(cancel);
    // The loop may end before the last files were reported. Changed files are not in the sum: of
    // 10, 20 and 30 bytes with the second changed, it reports 40 of 60.
    if (progress) progress(false, keptDone, keptTotal);
    // Checks the whole list first, so nothing is downloaded when one of the files cannot be
    // fetched alone. The list needs no lock now that the workers are joined.
    for (const FileManifestEntry* entry : changedSince) {
        if (!entry->zip) {
            throw InstallException(entry->path + " was changed and cannot be fetched alone");
        }
    }
    fetch(changedSince);
}
