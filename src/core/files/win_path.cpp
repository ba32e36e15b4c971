#include "files/win_path.h"

#include <vector>

#include "errors.h"

namespace win_path {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasDrive(const std::string& path) {
    return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':';
}

// Length of the root at the front of the path: "\\server\share\", "\", "C:\" or "C:".
std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // UNC: two separators, the server, then the share.
        std::size_t i = 2;
        while (i < path.size() && !isSeparator(path[i])) ++i;
        if (i < path.size()) ++i;
        while (i < path.size() && !isSeparator(path[i])) ++i;
        if (i < path.size()) ++i;
        return i;
    }
    if (!path.empty() && isSeparator(path[0])) return 1;
    if (hasDrive(path)) return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    return 0;
}

// The root with every separator written as `separator`.
std::string rootText(const std::string& path, std::size_t length, char separator) {
    std::string root = path.substr(0, length);
    for (char& c : root) {
        if (isSeparator(c)) c = separator;
    }
    return root;
}

}  // namespace

std::string normalize(const std::string& path, char separator) {
    const std::size_t rootLen = rootLength(path);
    const std::string root = rootText(path, rootLen, separator);

    // Above "\" or "C:\" there is nothing; a relative path or a drive-relative "C:" keeps its
    // leading "..".
    const bool keepsLeadingUp = rootLen == 0 || !isSeparator(path[rootLen - 1]);

    std::vector<std::string> segments;
    std::size_t start = rootLen;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (keepsLeadingUp) {
                segments.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    // A relative path whose first segment reads as a drive ("x\..\C:" or ".\C:") keeps a "."
    // in front, so that normalising never turns it into a rooted one.
    if (rootLen == 0 && !segments.empty() && hasDrive(segments.front())) {
        segments.insert(segments.begin(), ".");
    }

    std::string result = root;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result += separator;
        result += segments[i];
    }
    if (result.empty()) return ".";
    return result;
}

bool isRooted(const std::string& path) {
    return (!path.empty() && isSeparator(path[0])) || hasDrive(path);
}

bool isAbsolute(const std::string& path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    if (hasDrive(path) && path.size() >= 3 && isSeparator(path[2])) return true;
#ifndef _WIN32
    if (!path.empty() && path[0] == '/') return true;
#endif
    return false;
}

std::string extendedLengthPath(const std::string& path) {
    const bool twoSeparators = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    // "\\?\", "\\.\" and their forms with "/": already a device or verbatim path.
    if (twoSeparators && path.size() >= 4 && (path[2] == '?' || path[2] == '.') &&
        isSeparator(path[3])) {
        return path;
    }
    if (twoSeparators && path.size() > 2 && !isSeparator(path[2])) {
        return "\\\\?\\UNC\\" + normalize(path, '\\').substr(2);
    }
    if (hasDrive(path) && path.size() >= 3 && isSeparator(path[2])) {
        return "\\\\?\\" + normalize(path, '\\');
    }
    return path;
}

std::string join(const std::string& base, const std::string& part, char separator) {
    if (isRooted(part) || base.empty()) return part;
    if (part.empty()) return base;
    if (isSeparator(base.back())) return base + part;
    return base + separator + part;
}

namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The device names Windows keeps in every folder. COM and LPT also take a superscript digit,
// written here in UTF-8 (U+00B9, U+00B2, U+00B3).
bool isDeviceName(const std::string& stem) {
    std::string upper;
    for (char c : stem) upper += asciiUpper(c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (upper.size() < 4) return false;
    const std::string head = upper.substr(0, 3);
    if (head != "COM" && head != "LPT") return false;
    const std::string digit = upper.substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string portableNameProblem(const std::string& segment) {
    for (char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return "a control character";
        if (std::string("<>\"|?*:").find(c) != std::string::npos) {
            return std::string("the character ") + c;
        }
    }
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ') && segment != "." &&
        segment != "..") {
        return "a trailing dot or space";
    }
    // Windows reads "aux.txt", "nul.tar.gz" and "con .txt" as the device: what counts is the
    // part before the first dot, without the spaces that end it.
    std::string stem = segment.substr(0, segment.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (isDeviceName(stem)) return "a reserved device name on Windows";
    return "";
}

std::string safeEntryName(const std::string& name, char separator) {
    std::string slashed = name;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    if (slashed.empty()) return "";

    const std::string normalized = normalize(slashed, '\\');
    const bool climbs = normalized == ".." || normalized.rfind("..\\", 0) == 0;
    // A NUL would end the name early for the system.
    const bool cut = normalized.find('\0') != std::string::npos;
    if (isRooted(normalized) || normalized.find(':') != std::string::npos || climbs || cut) {
        throw InstallException("Archive entry has an unsafe name: " + name);
    }
    std::size_t start = 0;
    while (start <= normalized.size()) {
        std::size_t end = normalized.find('\\', start);
        if (end == std::string::npos) end = normalized.size();
        const std::string problem = portableNameProblem(normalized.substr(start, end - start));
        if (!problem.empty()) {
            throw InstallException("Archive entry has an unsafe name: " + name + " (" + problem +
                                   ")");
        }
        start = end + 1;
    }

    std::string result = normalized;
    for (char& c : result) {
        if (c == '\\') c = separator;
    }
    return result;
}

bool isContainedName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would end the name early for the system: "..\0x" would name the folder above.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool isPlainName(const std::string& name) {
    return isContainedName(name) && portableNameProblem(name).empty();
}

}  // namespace win_path
