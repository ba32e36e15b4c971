/*
 * Implements the helpers that the Windows tests share for paths, temporary folders and files. Text
 * is UTF-8 on the tests' side and is converted through win_text, by way of pathOf and utf8Of,
 * wherever it becomes a path or comes from one.
 */
#include "windows_test_support.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "os/win_text.h"

namespace winsupport {

std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(win_text::widen(utf8));
}

std::string utf8Of(const std::filesystem::path& path) { return win_text::narrow(path.wstring()); }

std::filesystem::path executableFolder() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    // Uses the returned length rather than searching for a terminator.
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

std::filesystem::path helperProgram(const std::string& fileName) {
    return executableFolder() / pathOf(fileName);
}

bool runningUnderWine() {
    // The handle is only borrowed from the loaded module, so it must not be freed.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Process id and counter keep names apart between processes and within one: prefix "echo" in
// process 1234 gives "echo 1234-0", then "echo 1234-1". Process ids are reused, so a leftover
// folder of that name is removed first.
TempFolder::TempFolder(const std::string& prefix) {
    static std::atomic<int> counter{0};
    const std::string name =
        prefix + " " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    _path = std::filesystem::temp_directory_path() / pathOf(name);
    std::filesystem::remove_all(_path);
    std::filesystem::create_directories(_path);
}

TempFolder::~TempFolder() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

bool waitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The file is looked for before the clock, so even a zero limit gets one check.
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string readFile(const std::filesystem::path& file) {
    // A file that a helper has just renamed into place can refuse a moment longer to be opened
    // under a busy wine server; give it a short while before calling it unreadable.
    std::ifstream in;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Binary mode keeps line ends and NUL bytes as they are, which readEchoRecords depends on.
        in.open(file, std::ios::binary);
        if (in) break;
        in.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!in) throw std::runtime_error("cannot read " + utf8Of(file));
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing here brings out write errors that the destructor would swallow; a failed open is
    // caught here as well.
    if (!out.flush()) throw std::runtime_error("cannot write " + utf8Of(file));
}

std::vector<std::string> readEchoRecords(const std::filesystem::path& file) {
    const std::string content = readFile(file);
    std::vector<std::string> records;
    std::size_t start = 0;
    // Empty records are kept and bytes after the last NUL are dropped: "a\0\0b\0c" gives "a", ""
    // and "b".
    for (std::size_t end; (end = content.find('\0', start)) != std::string::npos; start = end + 1) {
        records.push_back(content.substr(start, end - start));
    }
    return records;
}

std::set<std::string> entryNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(utf8Of(entry.path().filename()));
    }
    return names;
}

}  // namespace winsupport
