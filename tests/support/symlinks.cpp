/*
 * Creates and detects symbolic links, through the Win32 API on Windows and `std::filesystem`
 * elsewhere. Failures to create a link are thrown in both branches.
 */
#include "support/symlinks.h"

#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "os/win_text.h"

namespace {

void makeLink(const std::string& target, const std::string& link, DWORD kind) {
    const std::wstring from = win_text::widen(link);
    std::wstring to = win_text::widen(target);
    // Windows keeps the target text as given and does not resolve forward slashes in it, so "a/b"
    // must be stored as "a\b".
    for (wchar_t& c : to) {
        if (c == L'/') c = L'\\';
    }
    // The flag lets accounts without the symlink privilege create links when developer mode is on.
    if (!CreateSymbolicLinkW(from.c_str(), to.c_str(),
                             kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        throw std::runtime_error("cannot link " + link + " to " + target + ": " +
                                 win_text::systemMessage(GetLastError()));
    }
}

}  // namespace

void makeFileSymlink(const std::string& target, const std::string& link) {
    makeLink(target, link, 0);
}

void makeFolderSymlink(const std::string& target, const std::string& link) {
    makeLink(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

bool isSymlink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win_text::widen(path).c_str());
    // The failure value has all bits set, so without the first test a missing path would pass as a
    // link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

#else

bool isSymlink(const std::string& path) { return std::filesystem::is_symlink(path); }

void makeFileSymlink(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

void makeFolderSymlink(const std::string& target, const std::string& link) {
    // POSIX makes no difference between file and folder links; the separate call matters on
    // systems that do.
    std::filesystem::create_directory_symlink(target, link);
}

#endif
