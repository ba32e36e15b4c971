/*
 * Turns the sizes of a download and of its unpacked files into a need per volume, and throws
 * InstallException where the free space is smaller. beforeDownload works from announced sizes and
 * an estimate; beforeUnpack checks again with the figure read from the archive itself. Both end in
 * requireOn, which reserves nothing.
 */
#include "services/install_space_check.h"

#include <QString>

#include <limits>
#include <optional>

#include "archive/archive_extractor.h"
#include "errors.h"
#include "files/disk_space.h"

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Sizes come from the server: sums and products stop at the largest number instead of wrapping
// around to a small need that would pass.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kMost - b ? kMost : a + b; }

std::uint64_t times(std::uint64_t a, std::uint64_t factor) {
    // Dividing the limit instead of multiplying first keeps the test itself from overflowing; a
    // zero factor must skip the division.
    return factor != 0 && a > kMost / factor ? kMost : a * factor;
}

[[noreturn]] void notEnough(std::uint64_t needed, std::uint64_t available,
                            const std::string& folder) {
    throw InstallException("Not enough disk space: " + disk_space::sizeText(needed) +
                           " needed, " + disk_space::sizeText(available) + " available on " +
                           folder + ".");
}

void requireOn(const std::string& folder, std::uint64_t needed) {
    const disk_space::Volume volume = disk_space::of(folder);
    // An exact fit passes.
    if (needed > volume.available) notEnough(needed, volume.available, folder);
}

}  // namespace

InstallSpaceCheck::InstallSpaceCheck(std::string downloadsDir, std::string installRoot,
                                     std::string archiveName)
    : _downloadsDir(std::move(downloadsDir)),
      _installRoot(std::move(installRoot)),
      _zip(QString::fromStdString(archiveName).toLower().endsWith(QStringLiteral(".zip"))) {}

void InstallSpaceCheck::beforeDownload(std::int64_t remaining, std::int64_t total) const {
    const auto archive = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
    // For a TAR of 100 MiB with 40 MiB still to come, this gives 300 MiB, so a shared volume must
    // have 40 + 300 + 64 = 404 MiB free.
    const std::uint64_t unpacked = _zip ? archive : times(archive, kTarGzEstimateFactor);
    _require(static_cast<std::uint64_t>(std::max<std::int64_t>(remaining, 0)), unpacked);
}

void InstallSpaceCheck::beforeUnpack(const std::string& archivePath) const {
    // A TAR gets no second check, so the estimate made before the download stands.
    if (!_zip) return;
    const std::optional<std::uint64_t> unpacked =
        ArchiveExtractor::announcedUnpackedSize(archivePath);
    // The archive is on disk already: only the unpacked files are still to come.
    if (unpacked) requireOn(_installRoot, plus(*unpacked, kMargin));
}

void InstallSpaceCheck::_require(std::uint64_t onDownloads, std::uint64_t onInstallRoot) const {
    if (disk_space::sameVolume(_downloadsDir, _installRoot)) {
        requireOn(_downloadsDir, plus(plus(onDownloads, onInstallRoot), kMargin));
        return;
    }
    // Separate volumes each carry the full margin, and a shortage on the downloads side is
    // reported first.
    requireOn(_downloadsDir, plus(onDownloads, kMargin));
    requireOn(_installRoot, plus(onInstallRoot, kMargin));
}
