#include "files/disk_space.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "files/file_ops.h"

#ifdef _WIN32
#include <vector>

#include "os/win_text.h"
#else
#include <sys/stat.h>
#endif

namespace disk_space {

Volume of(const std::string& folder) {
#ifdef _WIN32
    // Asked directly: std::filesystem::space refuses the "\\?\" form that long paths need.
    std::wstring path = file_ops::toPath(folder).wstring();
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER capacity{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &capacity, nullptr)) {
        throw FileSystemError("Cannot read the free space of " + folder + ": " +
                              win_text::systemMessage(GetLastError()));
    }
    return Volume{available.QuadPart, capacity.QuadPart};
#else
    std::error_code error;
    const std::filesystem::space_info info =
        std::filesystem::space(file_ops::toPath(folder), error);
    if (error) {
        throw FileSystemError("Cannot read the free space of " + folder + ": " + error.message());
    }
    return Volume{info.available, info.capacity};
#endif
}

#ifdef _WIN32
namespace {

// The volume that holds an existing folder: its volume GUID path when it has one, so that a
// folder on a drive mounted into another one counts as that drive; otherwise its mount point
// (a share's root). Empty when the system cannot tell.
std::wstring volumeOf(const std::string& folder) {
    const std::wstring path = file_ops::toPath(folder).wstring();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    std::vector<wchar_t> mountPoint(path.size() + 2);
    if (!GetVolumePathNameW(path.c_str(), mountPoint.data(),
                            static_cast<DWORD>(mountPoint.size()))) {
        return {};
    }
    wchar_t volume[MAX_PATH] = {};
    if (GetVolumeNameForVolumeMountPointW(mountPoint.data(), volume, MAX_PATH)) return volume;
    std::wstring root = mountPoint.data();
    CharUpperBuffW(root.data(), static_cast<DWORD>(root.size()));
    return root;
}

}  // namespace
#endif

bool sameVolume(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // Not the drive letters of the paths: a folder can be another volume's mount point.
    const std::wstring volumeA = volumeOf(a);
    return !volumeA.empty() && volumeA == volumeOf(b);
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
