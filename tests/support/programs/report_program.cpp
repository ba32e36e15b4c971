// A real program for the tests that start programs. Every copy of it writes its working folder
// and then its arguments, one a line, into a report that appears whole (written aside, then
// renamed). The report is the file named in "<its own path>.report"; without that file, the
// first argument names it. The text of "<its own path>.label", if there is one, comes first.
//
// Plain C library calls only, so that the copies packed into the tests' archives stay small.

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using Text = std::wstring;
#define TEXT_OF(s) L##s

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

Text ownPath() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

std::string workingFolder() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return utf8(buffer);
}

FILE* openFile(const Text& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }
bool moveFile(const Text& from, const Text& to) { return MoveFileExW(from.c_str(), to.c_str(), 0); }
Text pathText(const std::string& utf8Path) { return wide(utf8Path); }
#else
using Text = std::string;
#define TEXT_OF(s) s

Text ownPath() {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    buffer.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return buffer;
}

std::string workingFolder() {
    std::string buffer(4096, '\0');
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.c_str()) : std::string();
}

FILE* openFile(const Text& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool moveFile(const Text& from, const Text& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
Text pathText(const std::string& utf8Path) { return utf8Path; }
#endif

// The first line of a file, or nothing.
bool firstLine(const Text& path, std::string& line) {
    FILE* file = openFile(path, TEXT_OF("rb"));
    if (!file) return false;
    line.clear();
    for (int c = std::fgetc(file); c != EOF && c != '\n' && c != '\r'; c = std::fgetc(file)) {
        line += static_cast<char>(c);
    }
    std::fclose(file);
    return true;
}

int writeReport(std::vector<std::string> arguments) {
    const Text self = ownPath();
    std::string reportPath;
    if (!firstLine(self + TEXT_OF(".report"), reportPath)) {
        if (arguments.empty()) return 2;
        reportPath = arguments.front();
        arguments.erase(arguments.begin());
    }
    std::string label;
    firstLine(self + TEXT_OF(".label"), label);

    std::string text = label.empty() ? std::string() : label + "\n";
    text += workingFolder() + "\n";
    for (const std::string& argument : arguments) text += argument + "\n";

    const Text report = pathText(reportPath);
    const Text aside = report + TEXT_OF(".tmp");
    FILE* out = openFile(aside, TEXT_OF("wb"));
    if (!out) return 3;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) return 3;
    return moveFile(aside, report) ? 0 : 4;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(utf8(argv[i]));
    return writeReport(arguments);
}
#else
int main(int argc, char** argv) {
    return writeReport(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
