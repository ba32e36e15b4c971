/*
 * Turns an archive into a file manifest by going over it more than once: one pass hashes the raw
 * file, the next streams its entries through libarchive to hash and measure them, and for a ZIP
 * its directory then supplies byte ranges. The results meet on the plain path from plainEntryPath,
 * which is the key on both sides. A bad name or a read error while streaming ends the build with
 * an exception, while an entry whose range is in doubt just goes without one.
 */
#include "common/archive_file_manifest.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/archive_reading.h"
#include "common/sha256.h"
#include "common/zip_directory.h"

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// The error text belongs to the reader, so it is copied into the exception before unwinding frees
// the reader.
[[noreturn]] void readerFailed(archive* reader, const std::string& path) {
    const char* text = archive_error_string(reader);
    throw std::runtime_error(path + ": " + (text ? text : "cannot read the archive"));
}

std::string entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    if (const char* raw = archive_entry_pathname(entry)) return raw;
    throw std::runtime_error("an archive entry has an unreadable name");
}

// An empty result is valid here: a name such as "./" means the archive's root, and build skips it.
std::string plainOrThrow(const std::string& name) {
    const auto plain = plainEntryPath(name);
    if (!plain) throw std::runtime_error("archive entry has an unsafe name: " + name);
    return *plain;
}

// Without the cast a byte such as 0xC3 would be negative where char is signed, and pass as ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte ranges of the entries that can be fetched alone, by their plain path.
std::map<std::string, ZipEntryRange> zipRanges(const std::string& path) {
    std::map<std::string, ZipEntryRange> ranges;
    std::set<std::string> repeated;
    for (const ZipDirectoryEntry& entry : readZipDirectory(path)) {
        // Names in a local code page read differently here than in the unpacker: no range.
        if (!entry.utf8Name && !isAscii(entry.name)) continue;
        const auto plain = plainEntryPath(entry.name);
        if (!plain || plain->empty()) continue;
        // A third entry of the same name would find no range left to collide with, so the name is
        // also remembered in repeated.
        if (ranges.count(*plain) || repeated.count(*plain)) {
            ranges.erase(*plain);
            repeated.insert(*plain);
            continue;
        }
        // Bit 0 of a ZIP entry's flags marks encryption; methods 0 and 8 are stored and deflated.
        const bool encrypted = (entry.flags & 0x0001) != 0;
        if (encrypted || (entry.method != 0 && entry.method != 8)) {
            repeated.insert(*plain);  // blocks the name for good
            continue;
        }
        ranges[*plain] = ZipEntryRange{
            static_cast<std::int64_t>(entry.offset), static_cast<std::int64_t>(entry.dataOffset),
            static_cast<std::int64_t>(entry.compressedSize), entry.method};
    }
    return ranges;
}

}  // namespace

FileManifest ArchiveFileManifest::build(const std::string& archivePath,
                                        const std::string& archiveName) {
    const std::string shownName =
        archiveName.empty()
            ? QFileInfo(QString::fromStdString(archivePath)).fileName().toStdString()
            : archiveName;
    const std::string name = QString::fromStdString(shownName).toLower().toStdString();
    const bool zip = name.ends_with(".zip");
    if (!zip && !name.ends_with(".tar.gz") && !name.ends_with(".tgz")) {
        throw std::runtime_error(archivePath + ": not a .zip, .tar.gz or .tgz archive");
    }
    FileManifest manifest;
    manifest.archiveName = shownName;
    {
        Sha256 whole;
        manifest.archiveSize = whole.updateFromFile(archivePath);
        manifest.archiveSha256 = whole.hexDigest();
    }

#ifndef _WIN32
    // Has to stay in scope until the entry loop ends, since names are converted there.
    const Utf8ThreadLocale utf8Locale;
#endif
    std::unique_ptr<archive, ReaderDeleter> owner(archive_read_new());
    archive* reader = owner.get();
    if (!reader) throw std::runtime_error("cannot create the archive reader");
    archive_reading::configure(reader, zip);
    std::map<std::string, FileManifestEntry> files;
    std::set<std::string> folders;
    // A ZIP without entries is just its 22-byte end record; reading and range lookup are skipped
    // and both lists stay empty.
    const bool emptyZip = zip && manifest.archiveSize == 22;
    if (!emptyZip) {
#ifdef _WIN32
        const int opened = archive_read_open_filename_w(
            reader, QString::fromStdString(archivePath).toStdWString().c_str(), 1 << 20);
#else
        const int opened = archive_read_open_filename(reader, archivePath.c_str(), 1 << 20);
#endif
        if (opened != ARCHIVE_OK) {
            readerFailed(reader, archivePath);
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            archive_entry* entry = nullptr;
            const int result = archive_read_next_header(reader, &entry);
            if (result == ARCHIVE_EOF) break;
            // Warnings let the entry through; only worse results stop the build.
            if (result < ARCHIVE_WARN) readerFailed(reader, archivePath);
            const std::string path = plainOrThrow(entryName(entry));
            if (path.empty()) continue;
            const auto type = archive_entry_filetype(entry);
            if (zip ? type != AE_IFREG : type == AE_IFDIR) {
                folders.insert(path);
                continue;
            }
            // Archives need not list parent folders: "a/b/c.txt" adds "a" and "a/b".
            for (std::size_t slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                folders.insert(path.substr(0, slash));
            }
            FileManifestEntry file;
            file.path = path;
            file.executable = type == AE_IFREG && (archive_entry_perm(entry) & 0111) != 0;
            Sha256 hash;
            for (;;) {
                const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
                if (got < 0) readerFailed(reader, archivePath);
                if (got == 0) break;
                hash.update(buffer.data(), static_cast<std::size_t>(got));
                // Counted from the bytes delivered, not taken from the entry's header, so size and
                // hash describe the same data.
                file.size += got;
            }
            file.sha256 = hash.hexDigest();
            files[path] = std::move(file);
        }
    }
    if (zip && !emptyZip) {
        for (const auto& [path, range] : zipRanges(archivePath)) {
            const auto it = files.find(path);
            if (it == files.end()) continue;
            // Stored data is as long as the file itself; a range that disagrees is dropped, as
            // fromJson would refuse it.
            if (range.method == 0 && range.compressedSize != it->second.size) continue;
            it->second.zip = range;
        }
    }
    // The map yields its paths in ascending order, which FileManifest::find relies on.
    for (auto& [path, file] : files) manifest.files.push_back(std::move(file));
    manifest.folders.assign(folders.begin(), folders.end());
    return manifest;
}
