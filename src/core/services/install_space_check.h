#pragma once

#include <cstdint>
#include <string>

// Refuses an install or update, before a byte is written, when the archive and what it unpacks
// to cannot fit: "Not enough disk space: <needed> needed, <available> available on <folder>."
// Each volume must hold what goes onto it plus a margin of 64 MiB; when the downloads folder
// and the install root share a volume, their needs add up. Sizes from the server are added and
// multiplied without wrapping around: a size near the largest number needs more than any disk.
class InstallSpaceCheck {
public:
    static constexpr std::uint64_t kMargin = 64ull * 1024 * 1024;
    // A TAR's size unpacked is unknown until it is read: this many times the archive.
    static constexpr std::uint64_t kTarGzEstimateFactor = 3;

    // Both folders must exist. `archiveName` tells ZIP from TAR.
    InstallSpaceCheck(std::string downloadsDir, std::string installRoot, std::string archiveName);

    // When the server has announced the size: `remaining` bytes still to download of `total`.
    // A ZIP is counted as unpacking to at least its own size until its central directory can
    // be read; a TAR as kTarGzEstimateFactor times its size.
    void beforeDownload(std::int64_t remaining, std::int64_t total) const;
    // Once the archive is whole: a ZIP's central directory says what it unpacks to.
    void beforeUnpack(const std::string& archivePath) const;
    // An update built from the installed files and fetched changes: `bytes` written to the
    // install root.
    void beforeDelta(std::uint64_t bytes) const { _require(0, bytes); }

private:
    void _require(std::uint64_t onDownloads, std::uint64_t onInstallRoot) const;

    std::string _downloadsDir;
    std::string _installRoot;
    bool _zip;
};
