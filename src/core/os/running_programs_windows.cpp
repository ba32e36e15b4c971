#include "os/running_programs.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cwctype>
#include <iterator>

#include "os/win_text.h"

namespace running_programs {

namespace {

std::wstring lowerWithBackslash(std::wstring path) {
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    }
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    path += L'\\';
    return path;
}

}  // namespace

bool anyRunsFrom(const std::string& folder) {
    const std::wstring prefix = lowerWithBackslash(win_text::widen(folder));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // Another user's or a protected process cannot be asked: it is not ours to wait for.
        if (!process) continue;
        wchar_t image[32768];
        DWORD length = static_cast<DWORD>(std::size(image));
        if (QueryFullProcessImageNameW(process, 0, image, &length)) {
            std::wstring path = lowerWithBackslash(std::wstring(image, length));
            path.pop_back();
            found = path.rfind(prefix, 0) == 0;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace running_programs
