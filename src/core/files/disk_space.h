#pragma once

#include <cstdint>
#include <string>

// Free space of the volumes the launcher writes to, and sizes as people read them.
namespace disk_space {

struct Volume {
    std::uint64_t available = 0;  // bytes this user may still write
    std::uint64_t capacity = 0;
};

// The volume that holds `folder` (which must exist). Throws FileSystemError.
Volume of(const std::string& folder);

// Whether both folders (which must exist) sit on the same volume, so that their needs add up.
bool sameVolume(const std::string& a, const std::string& b);

// "812 bytes", "4.0 KiB", "1.5 GiB": one decimal from KiB on.
std::string sizeText(std::uint64_t bytes);

}  // namespace disk_space
