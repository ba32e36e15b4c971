/*
 * Checks a folder against a file manifest by hashing, and hashes single files. verify() starts
 * threads that share the manifest's list through an atomic counter and leave one finding per
 * entry, while the calling thread reports progress and passes a cancel on to them. Once the
 * threads are joined, the findings are sorted into the report's lists, and a separate walk of the
 * folder adds the files the manifest does not name. A cancel surfaces as an exception after the
 * join, so no partial report is returned.
 */
#include "manifest/file_verifier.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/file_system_error.h"
#include "common/sha256.h"
#include "manifest/manifest_files.h"

namespace {

using manifest_files::nativePath;

// Large enough that a big file costs few system calls; small enough for a worker per core.
constexpr qint64 kReadSize = 1 << 20;

// The outcome for one manifest entry. An entry has exactly one, so it lands in at most one list of
// the report.
enum class Finding { Intact, Missing, Changed, Unreadable };

// Every file below the folder, relative with "/", links not followed.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    const QString root = QString::fromStdString(folder);
    // Hidden and system files must be asked for: QDirIterator leaves them out otherwise, and they
    // would be absent from the extra files.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.push_back(QDir(root).relativeFilePath(path).toStdString());
    }
    return found;
}

}  // namespace

std::vector<std::string> VerifyReport::broken() const {
    std::vector<std::string> all = missing;
    all.insert(all.end(), changed.begin(), changed.end());
    all.insert(all.end(), unreadable.begin(), unreadable.end());
    // verify() fills each list in manifest order, so joining them alone gives no overall order.
    std::sort(all.begin(), all.end());
    return all;
}

std::string FileVerifier::sha256Of(const std::string& path, std::int64_t* size,
                                   const CancelToken* cancel) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    // One byte more than the file, up to kReadSize: a 10-byte file gets 11 bytes and is read whole
    // in one call, and an empty file still gets a buffer of one byte, so the read that finds the
    // end has room.
    std::vector<char> buffer(static_cast<std::size_t>(std::min(kReadSize, file.size() + 1)));
    Sha256 hash;
    std::int64_t total = 0;
    for (;;) {
        CancelToken::throwIfCanceled(cancel);
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
        }
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
        total += got;
    }
    // The count of bytes hashed, not the size seen at opening, so size and digest describe the
    // same bytes even if the file grew in between.
    if (size) *size = total;
    return hash.hexDigest();
}

VerifyReport FileVerifier::verify(const std::string& folder, const FileManifest& manifest,
                                  const ProgressCallback& progress, const CancelToken* cancel,
                                  unsigned workers) {
    const std::size_t count = manifest.files.size();
    // Each worker writes only the elements whose index it claimed, so the vector needs no lock; it
    // is read after the join.
    std::vector<Finding> findings(count, Finding::Intact);
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytesDone{0};
    std::atomic<std::int64_t> filesDone{0};
    std::atomic<bool> stop{false};
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    unsigned workersDone = 0;

    const auto work = [&] {
        std::vector<char> buffer(kReadSize);
        // The atomic increment hands each index to one worker. The counter runs past `count` as
        // each worker makes its last, fruitless claim.
        for (std::size_t i = next++; i < count && !stop; i = next++) {
            const FileManifestEntry& entry = manifest.files[i];
            const std::string path = nativePath(folder, entry.path);
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                // Something there that cannot be read as the file (no permission, a folder,
                // a lock) is unreadable; nothing there, or a dangling link, is missing.
                findings[i] =
                    QFileInfo::exists(file.fileName()) ? Finding::Unreadable : Finding::Missing;
                // Counted as if read, so that the progress still moves on by the whole entry when
                // its file cannot be opened.
                bytesDone += entry.size;
                ++filesDone;
                continue;
            }
            Sha256 hash;
            std::int64_t size = 0;
            bool failed = false;
            // A file longer than the manifest says is changed: no need to read past it.
            while (size <= entry.size && !stop) {
                if (CancelToken::isCanceled(cancel)) {
                    stop = true;
                    break;
                }
                const qint64 got = file.read(buffer.data(), kReadSize);
                if (got < 0) {
                    failed = true;
                    break;
                }
                // A file of the right length needs this extra read to prove that it ends there:
                // with an entry of 100 bytes, the loop runs again at size 100 and gets either 0 or
                // the surplus that makes the size differ.
                if (got == 0) break;
                hash.update(buffer.data(), static_cast<std::size_t>(got));
                size += got;
                // Counts only bytes within the entry's size. For an entry of 100 bytes and a file
                // of 150 read at once, min(150, 100 - 0) adds 100, so a longer file cannot push
                // the progress past the total.
                bytesDone += std::min<std::int64_t>(
                    got, std::max<std::int64_t>(0, entry.size - (size - got)));
            }
            if (failed) {
                findings[i] = Finding::Unreadable;
            } else if (size != entry.size || hash.hexDigest() != entry.sha256) {
                // A file abandoned halfway by a cancel can also end up here; the throwIfCanceled
                // after the join keeps that finding out of a report.
                findings[i] = Finding::Changed;
            }
            ++filesDone;
        }
        std::lock_guard lock(doneMutex);
        ++workersDone;
        doneChanged.notify_all();
    };

    // No more threads than files, and at least one, also when hardware_concurrency() returns 0.
    // With `workers` 0, 8 cores and 3 files this gives 3; with no files, one thread that ends at
    // once.
    const unsigned threads =
        std::max(1u, std::min<unsigned>(workers ? workers : std::thread::hardware_concurrency(),
                                        static_cast<unsigned>(std::max<std::size_t>(count, 1))));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

    VerifyProgress shown;
    shown.bytesTotal = manifest.totalSize();
    shown.filesTotal = static_cast<std::int64_t>(count);
    const auto report = [&] {
        shown.bytesDone = bytesDone;
        shown.filesDone = filesDone;
        if (progress) progress(shown);
    };
    // The calling thread reports and watches for a cancel while the workers hash.
    for (;;) {
        std::unique_lock lock(doneMutex);
        // Returns true as soon as the last worker is done, or false after 100 ms, which is the
        // pace of the progress calls.
        if (doneChanged.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return workersDone == threads; })) {
            break;
        }
        // Released before the callback runs, so that a slow one does not hold up workers that are
        // finishing.
        lock.unlock();
        if (CancelToken::isCanceled(cancel)) stop = true;
        report();
    }
    for (std::thread& thread : pool) thread.join();
    CancelToken::throwIfCanceled(cancel);
    report();

    VerifyReport result;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = manifest.files[i].path;
        switch (findings[i]) {
            case Finding::Intact:
                break;
            case Finding::Missing:
                result.missing.push_back(path);
                break;
            case Finding::Changed:
                result.changed.push_back(path);
                break;
            case Finding::Unreadable:
                result.unreadable.push_back(path);
                break;
        }
    }
    for (const std::string& path : filesBelow(folder)) {
        if (!manifest.find(path)) result.extra.push_back(path);
    }
    std::sort(result.extra.begin(), result.extra.end());
    result.filesChecked = static_cast<std::int64_t>(count);
    result.bytesChecked = bytesDone;
    return result;
}
