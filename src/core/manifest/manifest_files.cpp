/*
 * Helpers that turn manifest paths into system paths, set execute bits, and copy a file while
 * checking it against its manifest entry. The copy reads and hashes the source once, so the digest
 * covers the very bytes that were written.
 */
#include "manifest/manifest_files.h"

#include <QFile>

#include <filesystem>
#include <vector>

#include "common/file_system_error.h"
#include "common/sha256.h"
#include "files/app_paths.h"
#include "files/file_ops.h"

namespace manifest_files {

std::string nativePath(const std::string& folder, const std::string& relative) {
    std::string path = relative;
    for (char& c : path) {
        if (c == '/') c = app_paths::separator();
    }
    return app_paths::join(folder, path);
}

void makeExecutable(const std::string& path) noexcept {
#ifdef _WIN32
    (void)path;
#else
    std::error_code ignored;
    // The `add` option keeps the bits already set: a file with mode 0644 becomes 0755.
    std::filesystem::permissions(file_ops::toPath(path),
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ignored);
#endif
}

bool copyChecked(const std::string& from, const std::string& to, const FileManifestEntry& entry,
                 const CancelToken* cancel) {
    QFile source(QString::fromStdString(from));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    // A cheap refusal before the target is opened, so a source of the wrong size leaves an
    // existing `to` untouched.
    if (source.size() != entry.size) return false;
    QFile target(QString::fromStdString(to));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot write " + to + ": " + target.errorString().toStdString());
    }
    // The extra byte exposes a source that grew after the size check: for an entry of 10 bytes, a
    // read can return 11, which is refused before that chunk is written.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<qint64>(1 << 20, entry.size + 1)));
    Sha256 hash;
    std::int64_t copied = 0;
    for (;;) {
        CancelToken::throwIfCanceled(cancel);
        const qint64 got = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) return false;
        if (got == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
        copied += got;
        if (copied > entry.size) return false;
        if (target.write(buffer.data(), got) != got) {
            throw FileSystemError("Cannot write " + to + ": " + target.errorString().toStdString());
        }
    }
    target.close();
    // Looked at after close(), since a failure to flush or close shows up only then.
    if (target.error() != QFileDevice::NoError) {
        throw FileSystemError("Cannot write " + to + ": " + target.errorString().toStdString());
    }
    if (copied != entry.size || hash.hexDigest() != entry.sha256) return false;
    if (entry.executable) makeExecutable(to);
    return true;
}

}  // namespace manifest_files
