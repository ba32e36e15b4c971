#include "files/disk_space.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "files/file_ops.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace disk_space {

Volume of(const std::string& folder) {
    std::error_code error;
    const std::filesystem::space_info info = std::filesystem::space(file_ops::toPath(folder), error);
    if (error) {
        throw FileSystemError("Cannot read the free space of " + folder + ": " + error.message());
    }
    return Volume{info.available, info.capacity};
}

bool sameVolume(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // Drive letters or UNC shares: the root names tell the volumes apart well enough.
    std::error_code error;
    const auto rootA = std::filesystem::absolute(file_ops::toPath(a), error).root_name();
    const auto rootB = std::filesystem::absolute(file_ops::toPath(b), error).root_name();
    return rootA == rootB;
#else
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev;
#endif
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 4> units = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

}  // namespace disk_space
