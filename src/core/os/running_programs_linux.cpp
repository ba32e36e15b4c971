#include "os/running_programs.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <memory>

namespace running_programs {

namespace {

std::string withSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool allDigits(const char* name) {
    if (*name == '\0') return false;
    for (; *name; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    }
    return true;
}

}  // namespace

bool anyRunsFrom(const std::string& folder) {
    char resolved[PATH_MAX];
    // The folder as the kernel names a process's program: links resolved.
    const std::string prefix =
        withSlash(realpath(folder.c_str(), resolved) ? std::string(resolved) : folder);
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return false;
    while (const dirent* entry = readdir(proc.get())) {
        if (!allDigits(entry->d_name)) continue;
        // Another user's process, or one that has ended since the listing, cannot be read:
        // it is not ours to wait for.
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        if (std::string(target, static_cast<size_t>(length)).rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace running_programs
