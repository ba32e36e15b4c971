#ifdef _WIN32

#include <windows.h>

#include <vector>

#include "os/process.h"
#include "os/win_cmdline.h"
#include "os/win_text.h"

namespace {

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
        throw ProcessStartError(win_text::systemMessage(GetLastError()));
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

}  // namespace

namespace process {

void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDir) {
    // No application name: CreateProcessW then searches for a program given without a folder.
    createDetached(nullptr, win_text::widen(win_cmdline::commandLine(program, arguments)),
                   workingDir);
}

void startBatchDetached(const std::string& script, const std::vector<std::string>& arguments,
                        const std::string& workingDir) {
    const std::wstring interpreter = systemCommandInterpreter();
    const std::string line =
        win_cmdline::batchCommandLine(win_text::narrow(interpreter), script, arguments);
    createDetached(interpreter.c_str(), win_text::widen(line), workingDir);
}

}  // namespace process

#endif
