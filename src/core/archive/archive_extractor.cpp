#include "archive/archive_extractor.h"

#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/unpack_space_guard.h"
#include "cancel_token.h"
#include "common/archive_reading.h"
#include "errors.h"
#include "files/app_paths.h"
#include "files/file_ops.h"
#include "files/folder_swap.h"
#include "files/sibling_folders.h"
#include "files/win_path.h"

namespace {

// Big enough that the per-call overhead vanishes, small enough to never matter for memory.
constexpr std::size_t kChunk = 256 * 1024;

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

[[noreturn]] void readerFailed(archive* reader) {
    const char* text = archive_error_string(reader);
    throw ArchiveError(text ? text : "Cannot read the archive");
}

// The final path component, in lower case; both separators count.
std::string lowerFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return QString::fromStdString(name).toLower().toStdString();
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
#ifdef _WIN32
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
        return QString::fromWCharArray(wide).toStdString();
    }
#endif
    // Bytes that do not convert from the locale are taken as they are.
    const char* raw = archive_entry_pathname(entry);
    // No name at all: the reader could not decode it. Skipping the entry would report an
    // install as done with its files missing.
    if (!raw) throw ArchiveError("Archive entry has an unreadable name");
    return raw;
}

// Windows keeps one file for names that differ only in letter case, so "Readme.txt" and
// "README.txt", or "Dir/a" and "dir/b", would overwrite or merge there and stay apart elsewhere.
// Such archives are refused everywhere, so that an archive means the same on every OS. Each
// entry's folders count as well as the entry itself; an exact repeat is the same entry.
class CaseCollisions {
public:
    explicit CaseCollisions(char separator) : _separator(separator) {}

    void check(const std::string& relative) {
        if (relative == ".") return;
        std::size_t end = 0;
        while (end != std::string::npos) {
            end = relative.find(_separator, end + 1);
            const std::string path = relative.substr(0, end);
            const std::string folded = QString::fromStdString(path).toCaseFolded().toStdString();
            const auto [known, added] = _spellings.emplace(folded, path);
            if (!added && known->second != path) {
                throw InstallException("Archive entries differ only in letter case: " +
                                       known->second + " and " + path);
            }
        }
    }

private:
    char _separator;
    // Every path seen so far, case-folded, to its first spelling.
    std::unordered_map<std::string, std::string> _spellings;
};

// ZIP: libarchive reports an entry made on Unix with the file type it stored (none counts as a
// regular file, as does a name without a trailing "/" from any other system), so anything but
// a regular file (a folder, a link, a device) is a folder. TAR: only a folder entry is a
// folder; links and every other type are files with the bytes they carry.
bool isFolderEntry(archive_entry* entry, bool zip) {
    const auto type = archive_entry_filetype(entry);
    return zip ? type != AE_IFREG : type == AE_IFDIR;
}

// A ZIP without entries is its end-of-central-directory record alone, which the seekable
// reader does not recognise.
bool isEmptyZip(QFile& file) {
    if (!file.seek(0)) return false;
    const QByteArray head = file.read(22);
    return head.size() == 22 && head.startsWith(QByteArrayLiteral("PK\x05\x06")) &&
           head.mid(4, 8) == QByteArray(8, '\0');
}

// The reader's view of an open file: it reads, seeks and skips through the caller's handle.
struct ArchiveSource {
    QFile* file;
    std::vector<char> block;
};

la_ssize_t readBlock(archive* reader, void* data, const void** block) {
    auto* source = static_cast<ArchiveSource*>(data);
    const qint64 got =
        source->file->read(source->block.data(), static_cast<qint64>(source->block.size()));
    if (got < 0) {
        archive_set_error(reader, EIO, "%s", source->file->errorString().toUtf8().constData());
        return ARCHIVE_FATAL;
    }
    *block = source->block.data();
    return static_cast<la_ssize_t>(got);
}

la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence) {
    QFile* file = static_cast<ArchiveSource*>(data)->file;
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->pos() : file->size();
    if (base + offset < 0 || !file->seek(base + offset)) return ARCHIVE_FATAL;
    return file->pos();
}

la_int64_t skipAhead(archive*, void* data, la_int64_t request) {
    QFile* file = static_cast<ArchiveSource*>(data)->file;
    const qint64 from = file->pos();
    const qint64 to = std::min<qint64>(from + request, std::max<qint64>(file->size(), from));
    if (!file->seek(to)) return 0;
    return to - from;
}

// Opens the reader on the file from its start; false for an empty ZIP, which has nothing to
// read.
bool openReader(archive* reader, ArchiveSource& source, bool zip) {
    if (!source.file->seek(0)) {
        throw FileSystemError("Cannot read " + source.file->fileName().toStdString() + ": " +
                              source.file->errorString().toStdString());
    }
    archive_read_set_callback_data(reader, &source);
    archive_read_set_read_callback(reader, readBlock);
    archive_read_set_seek_callback(reader, seekTo);
    archive_read_set_skip_callback(reader, skipAhead);
    if (archive_read_open1(reader) == ARCHIVE_OK) return true;
    if (zip && isEmptyZip(*source.file)) return false;
    readerFailed(reader);
}

void writeEntryFile(archive* reader, const std::string& path, std::vector<char>& buffer,
                    const CancelToken* cancel, UnpackSpaceGuard& space) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
    }
    for (;;) {
        CancelToken::throwIfCanceled(cancel);
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        // Any warning here (a bad checksum) means damaged content.
        if (got < 0) readerFailed(reader);
        if (got == 0) break;
        space.beforeWrite(static_cast<std::uint64_t>(got));
        if (file.write(buffer.data(), got) != got) {
            throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
        }
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
    }
}

// Modes, owners and times are not applied, with one exception on Unix: a regular file that the
// archive marks executable stays executable, so that an application's program can be started.
// Only the execute bits are taken (never set-id or sticky bits), on top of the usual mode.
void keepExecutableBit(archive_entry* entry, const std::string& path) {
#ifdef _WIN32
    (void)entry;
    (void)path;
#else
    if (archive_entry_filetype(entry) != AE_IFREG) return;
    const auto execute = static_cast<std::filesystem::perms>(archive_entry_perm(entry) & 0111);
    if (execute == std::filesystem::perms::none) return;
    std::error_code error;
    std::filesystem::permissions(file_ops::toPath(path), execute,
                                 std::filesystem::perm_options::add, error);
    if (error) throw FileSystemError("Cannot make " + path + " executable: " + error.message());
#endif
}

}  // namespace

void ArchiveExtractor::extract(const std::string& archivePath, const std::string& target,
                               const CancelToken* cancel,
                               std::optional<std::uint64_t> reserveBytes) {
    QFile archive(QString::fromStdString(archivePath));
    if (!archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot read " + archivePath + ": " +
                              archive.errorString().toStdString());
    }
    extract(archive, target, cancel, reserveBytes);
}

void ArchiveExtractor::extract(QFile& archive, const std::string& target, const CancelToken* cancel,
                               std::optional<std::uint64_t> reserveBytes) {
    // A trailing separator would put the temporary folder inside the target.
    std::string targetDir = target;
    while (targetDir.size() > 1 && (targetDir.back() == '/' || targetDir.back() == '\\')) {
        targetDir.pop_back();
    }

    const std::string name = lowerFileName(archive.fileName().toStdString());
    bool zip = false;
    if (endsWith(name, ".zip")) {
        zip = true;
    } else if (!endsWith(name, ".tar.gz") && !endsWith(name, ".tgz")) {
        throw InstallException("Unsupported archive format: " + name);
    }

    const std::string temporary = sibling_folders::stamped(targetDir, sibling_folders::kTemporary);
    file_ops::makeFolders(temporary);
    try {
        UnpackSpaceGuard space(temporary, reserveBytes);
        _unpackInto(archive, zip, temporary, cancel, space);
        // Last chance to stop: once the swap begins it runs to its end.
        CancelToken::throwIfCanceled(cancel);
        FolderSwap::replace(temporary, targetDir);
    } catch (...) {
        try {
            file_ops::removeAll(temporary);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

void ArchiveExtractor::_unpackInto(QFile& file, bool zip, const std::string& folder,
                                   const CancelToken* cancel, UnpackSpaceGuard& space) {
#ifndef _WIN32
    const Utf8ThreadLocale utf8Names;
#endif
    Reader owner(archive_read_new());
    archive* reader = owner.get();
    if (!reader) throw ArchiveError("Cannot create the archive reader");
    archive_reading::configure(reader, zip);
    ArchiveSource source{&file, std::vector<char>(kChunk)};
    if (!openReader(reader, source, zip)) return;

    const char separator = app_paths::separator();
    std::vector<char> buffer(kChunk);
    CaseCollisions caseCollisions(separator);
    bool firstHeader = true;
    for (;;) {
        CancelToken::throwIfCanceled(cancel);
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader, &entry);
        if (result != ARCHIVE_EOF && result < ARCHIVE_WARN) readerFailed(reader);
        if (firstHeader && !zip && archive_filter_code(reader, 0) != ARCHIVE_FILTER_GZIP) {
            // The reader would take a plain TAR as well; a ".tar.gz" must be gzip data.
            throw ArchiveError("Not in gzip format");
        }
        firstHeader = false;
        if (result == ARCHIVE_EOF) break;

        const std::string relative = win_path::safeEntryName(entryName(entry), separator);
        if (relative.empty()) continue;
        caseCollisions.check(relative);
        const std::string path = folder + separator + relative;
        if (isFolderEntry(entry, zip)) {
            file_ops::makeFolders(path);
            continue;
        }
        const std::size_t lastSeparator = relative.rfind(separator);
        if (lastSeparator != std::string::npos) {
            file_ops::makeFolders(folder + separator + relative.substr(0, lastSeparator));
        }
        writeEntryFile(reader, path, buffer, cancel, space);
        keepExecutableBit(entry, path);
    }
}

std::optional<std::uint64_t> ArchiveExtractor::announcedUnpackedSize(
    const std::string& archivePath) {
    if (!endsWith(lowerFileName(archivePath), ".zip")) return std::nullopt;
    Reader owner(archive_read_new());
    archive* reader = owner.get();
    if (!reader) throw ArchiveError("Cannot create the archive reader");
    archive_reading::configure(reader, true);
    QFile file(QString::fromStdString(archivePath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot read " + archivePath + ": " +
                              file.errorString().toStdString());
    }
    ArchiveSource source{&file, std::vector<char>(kChunk)};
    if (!openReader(reader, source, true)) return 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader, &entry);
        if (result == ARCHIVE_EOF) break;
        if (result < ARCHIVE_WARN) readerFailed(reader);
        // The seekable reader takes the sizes from the central directory; no data is read. The
        // sum stops at the largest number: wrapped around, the server's sizes could add up to
        // a need of nothing.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
            total = size > std::numeric_limits<std::uint64_t>::max() - total
                        ? std::numeric_limits<std::uint64_t>::max()
                        : total + size;
        }
    }
    return total;
}
