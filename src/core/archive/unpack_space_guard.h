#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Keeps an unpacking from filling its volume: an archive that unpacks to far more than it
// announced (a zip bomb) stops while a reserve of free space is left, instead of taking the
// disk that the system and other programs need. Cheap: the free space is read again only
// every so many MiB, or when the writes since the last reading could have reached the reserve.
class UnpackSpaceGuard {
public:
    // The reserve on a volume of this size: the larger of 1 GiB and 5 % of the volume.
    static std::uint64_t defaultReserve(std::uint64_t capacity);

    // `folder` must exist: the free space of its volume is watched. A fixed reserve replaces
    // the default rule (tests on a small filesystem); a reserve of 0 turns the guard off.
    explicit UnpackSpaceGuard(std::string folder,
                              std::optional<std::uint64_t> reserve = std::nullopt);

    // Before `bytes` more are written: throws InstallException "Not enough disk space to
    // unpack: …" when they would cross the reserve.
    void beforeWrite(std::uint64_t bytes);

private:
    void _measure();

    std::string _folder;
    std::optional<std::uint64_t> _fixedReserve;
    std::uint64_t _reserve = 0;
    std::uint64_t _available = 0;
    // Bytes written since the free space was last read.
    std::uint64_t _writtenSince = 0;
};
