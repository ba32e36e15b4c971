// Test helper: argv_echo <output file> [arguments...]
// Writes what it was started with to <output file>, as NUL-terminated UTF-8 records:
//   cwd=<working folder>
//   crt=<argument>          for each argument as the C runtime split them
//   shell=<argument>        for each argument as CommandLineToArgvW splits them
//   TOVIKARG<n>=<value>     for each of the variables TOVIKARG1 ... TOVIKARG9 that is set
// The file appears by a rename, so a reader polling for it never sees half of it. When the
// variable TOVIK_ECHO_GATE names a file, the helper first waits (bounded) until that file exists.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

void waitForGate() {
    wchar_t gate[32768];
    if (GetEnvironmentVariableW(L"TOVIK_ECHO_GATE", gate, 32768) == 0) return;
    for (int i = 0; i < 1500 && GetFileAttributesW(gate) == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(20);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    waitForGate();

    std::string records;
    auto add = [&records](const std::string& record) {
        records += record;
        records += '\0';
    };
    wchar_t folder[32768];
    add("cwd=" + utf8(std::wstring(folder, GetCurrentDirectoryW(32768, folder))));
    for (int i = 2; i < argc; ++i) add("crt=" + utf8(argv[i]));
    int count = 0;
    wchar_t** shellArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; shellArgs && i < count; ++i) add("shell=" + utf8(shellArgs[i]));
    LocalFree(shellArgs);
    for (int n = 1; n <= 9; ++n) {
        const std::wstring name = L"TOVIKARG" + std::to_wstring(n);
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32768);
        if (length > 0 && length < 32768) add(utf8(name) + "=" + utf8(std::wstring(value, length)));
    }

    const std::wstring target = argv[1];
    const std::wstring temporary = target + L".part";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, records.data(), static_cast<DWORD>(records.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
}
