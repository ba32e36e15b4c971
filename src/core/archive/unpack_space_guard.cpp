#include "archive/unpack_space_guard.h"

#include <algorithm>

#include "errors.h"
#include "files/disk_space.h"

namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// Other programs write too: the free space is read again after this much of our own writing.
constexpr std::uint64_t kMeasureEvery = 64ull * 1024 * 1024;

}  // namespace

std::uint64_t UnpackSpaceGuard::defaultReserve(std::uint64_t capacity) {
    return std::max(kGiB, capacity / 20);
}

UnpackSpaceGuard::UnpackSpaceGuard(std::string folder, std::optional<std::uint64_t> reserve)
    : _folder(std::move(folder)), _fixedReserve(reserve) {
    _measure();
}

void UnpackSpaceGuard::beforeWrite(std::uint64_t bytes) {
    // No reserve: the file system's own "disk full" is the only limit.
    if (_fixedReserve == std::uint64_t{0}) return;
    const auto crosses = [&] { return _writtenSince + bytes + _reserve > _available; };
    if (crosses() || _writtenSince >= kMeasureEvery) _measure();
    if (crosses()) {
        throw InstallException("Not enough disk space to unpack: " +
                               disk_space::sizeText(_available) + " available on " + _folder +
                               ", and " + disk_space::sizeText(_reserve) +
                               " must stay free; the archive unpacks to more than that.");
    }
    _writtenSince += bytes;
}

void UnpackSpaceGuard::_measure() {
    const disk_space::Volume volume = disk_space::of(_folder);
    _reserve = _fixedReserve ? *_fixedReserve : defaultReserve(volume.capacity);
    _available = volume.available;
    _writtenSince = 0;
}
