#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A damaged archive, a damaged gzip stream, or an entry the reader cannot decode. what() is
// the archive reader's own text.
class CancelToken;
class QFile;
class UnpackSpaceGuard;

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks a ZIP (".zip") or gzip-compressed TAR (".tar.gz", ".tgz") archive into a folder,
// entry by entry, each file written in chunks, so memory does not grow with the archive.
// Entries are unpacked into a temporary sibling of the target (target + "_tmp_" + time), which
// replaces the target only when every entry is written; on failure it is deleted and the target
// is untouched. Entry names are checked with the Windows rules (win_path::safeEntryName: no
// device names, trailing dots or spaces, streams or characters Windows refuses), entries whose
// paths differ only in letter case are refused, and nothing is ever written outside the
// temporary folder: links are written as plain files.
class ArchiveExtractor {
public:
    // Throws InstallException ("Unsupported archive format: " + name, or an unsafe entry name),
    // ArchiveError, or FileSystemError. A canceled token stops it with OperationCanceled
    // between entries and chunks, up to the moment the unpacked folder replaces the target.
    // Unpacking keeps free space in reserve on the target's volume (UnpackSpaceGuard: the
    // larger of 1 GiB and 5 % of the volume, or `reserveBytes` when given) and stops with
    // InstallException "Not enough disk space to unpack: …" before a write would cross it. A
    // reserve of 0 leaves the limit to the file system.
    static void extract(const std::string& archivePath, const std::string& targetDir,
                        const CancelToken* cancel = nullptr,
                        std::optional<std::uint64_t> reserveBytes = std::nullopt);
    // The same from an archive that the caller holds open for reading (read from its start;
    // the format by the file's name), so that the bytes unpacked are the ones the caller read
    // through that handle before, even when the name has since been given to another file.
    static void extract(QFile& archive, const std::string& targetDir,
                        const CancelToken* cancel = nullptr,
                        std::optional<std::uint64_t> reserveBytes = std::nullopt);

    // What a ZIP's entries add up to unpacked, as its central directory announces it; nullopt
    // for a TAR, whose entries are only known by reading the whole stream. A sum too large for
    // 64 bits is the largest number. Throws ArchiveError.
    static std::optional<std::uint64_t> announcedUnpackedSize(const std::string& archivePath);

private:
    static void _unpackInto(QFile& file, bool zip, const std::string& folder,
                            const CancelToken* cancel, UnpackSpaceGuard& space);
};
