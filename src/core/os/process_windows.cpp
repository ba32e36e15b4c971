#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/win_path.h"
#include "os/process.h"
#include "os/program_search.h"
#include "os/win_cmdline.h"
#include "os/win_text.h"

namespace {

bool isFolder(const std::string& path) {
    const DWORD attributes =
        GetFileAttributesW(win_text::widen(win_path::extendedLengthPath(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The reason a program did not start, in the same words as on Linux: which folder could not be
// entered, or which program and why. The system's texts name the program "%1".
std::string startFailure(const std::string& program, const std::string& workingDir, DWORD error) {
    if (!workingDir.empty() && !isFolder(workingDir)) {
        return "cannot enter working folder " + workingDir + ": " +
               win_text::systemMessage(ERROR_DIRECTORY);
    }
    std::string message = win_text::systemMessage(error);
    for (std::size_t at = message.find("%1"); at != std::string::npos;
         at = message.find("%1", at + program.size())) {
        message.replace(at, 2, program);
    }
    return program + ": " + message;
}

void createDetached(const wchar_t* application, std::wstring commandLine,
                    const std::string& workingDir) {
    const std::wstring folder = win_text::widen(workingDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // No console of ours, a process group of its own (our Ctrl+C never reaches it), no handles.
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        const DWORD error = GetLastError();
        throw ProcessStartError(startFailure(win_text::narrow(application), workingDir, error));
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

std::wstring systemCommandInterpreter() {
    // The one in the system folder, never a cmd.exe that happens to lie in the current folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) throw ProcessStartError(win_text::systemMessage(GetLastError()));
        if (length < buffer.size()) return std::wstring(buffer.data(), length) + L"\\cmd.exe";
        buffer.resize(length + 1);
    }
}

std::string environmentPath() {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
    value.resize(length < size ? length : 0);
    return win_text::narrow(value);
}

bool isFile(const std::string& path) {
    const DWORD attributes =
        GetFileAttributesW(win_text::widen(win_path::extendedLengthPath(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file to start, found on PATH for a bare name (program_search), never in the launcher's
// own folder or the current one, where the system's own search would look first.
std::string programFile(const std::string& program) {
    const std::optional<std::string> file =
        program_search::windowsProgramFile(program, environmentPath(), isFile);
    if (!file)
        throw ProcessStartError(program + ": " + win_text::systemMessage(ERROR_FILE_NOT_FOUND));
    return *file;
}

}  // namespace

namespace process {

void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDir) {
    // The command line is checked first: nothing is searched for a program that cannot start.
    const std::wstring commandLine = win_text::widen(win_cmdline::commandLine(program, arguments));
    const std::wstring application = win_text::widen(programFile(program));
    createDetached(application.c_str(), commandLine, workingDir);
}

void startBatchDetached(const std::string& script, const std::vector<std::string>& arguments,
                        const std::string& workingDir) {
    const std::wstring interpreter = systemCommandInterpreter();
    const std::string line =
        win_cmdline::batchCommandLine(win_text::narrow(interpreter), script, arguments);
    createDetached(interpreter.c_str(), win_text::widen(line), workingDir);
}

void endNow(int exitCode) {
    std::fflush(nullptr);
    // Not ExitProcess (which _Exit is here): it runs every DLL's clean-up first, and a clean-up
    // that waits for a thread that is gone never returns.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    // TerminateProcess on the own process does not return; the compiler does not know that.
    std::_Exit(exitCode);
}

}  // namespace process

#endif
