#ifdef _WIN32

#include <windows.h>

#include <string>

#include "common/sha256.h"
#include "os/instance_socket.h"
#include "os/win_text.h"

namespace {

constexpr DWORD kMaxMessage = 64;
constexpr DWORD kConnectWaitMs = 2000;

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string readLine(HANDLE pipe) {
    char buffer[kMaxMessage];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, kMaxMessage, &got, nullptr) || got == 0) return {};
    std::string text(buffer, got);
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool writeAll(HANDLE pipe, const std::string& text) {
    DWORD put = 0;
    return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
           put == text.size();
}

}  // namespace

std::string InstanceSocket::nameFor(const std::string& baseDir) {
    // Pipes share one namespace for the whole machine: the user's name and the base folder
    // (as a digest, in one spelling) make the name the user's own.
    wchar_t user[256] = L"";
    DWORD userLength = 256;
    if (!GetUserNameW(user, &userLength)) user[0] = L'\0';
    std::wstring full(MAX_PATH, L'\0');
    const std::wstring wideBase = win_text::widen(baseDir);
    DWORD length =
        GetFullPathNameW(wideBase.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameW(wideBase.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                  nullptr);
    }
    full.resize(length > 0 ? length : 0);
    if (full.empty()) full = wideBase;
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    const std::string key = win_text::narrow(std::wstring(user)) + "|" + win_text::narrow(full);
    Sha256 digest;
    digest.update(key.data(), key.size());
    return "\\\\.\\pipe\\TovikLauncher-" + digest.hexDigest().substr(0, 32);
}

InstanceSocket::InstanceSocket(std::string name) : _name(std::move(name)) {}

InstanceSocket::~InstanceSocket() {
    if (_handle != kNone) CloseHandle(handleOf(_handle));
}

bool InstanceSocket::listen() {
    if (_handle != kNone) return true;
    // The first instance of the name, or nothing: no one else can serve it first. A pipe of a
    // process that ended is gone with its process.
    const HANDLE pipe = CreateNamedPipeW(
        win_text::widen(_name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kMaxMessage, kMaxMessage, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    _handle = reinterpret_cast<std::intptr_t>(pipe);
    return true;
}

std::string InstanceSocket::receive() {
    if (_handle == kNone || _stopped) return {};
    const HANDLE pipe = handleOf(_handle);
    const bool connected =
        ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    std::string message;
    if (connected) {
        message = readLine(pipe);
        if (!message.empty()) writeAll(pipe, "ok\n");
        FlushFileBuffers(pipe);
    }
    DisconnectNamedPipe(pipe);
    return message;
}

void InstanceSocket::stop() {
    if (_handle == kNone || _stopped) return;
    _stopped = true;
    // The pipe is ours while its handle is open: connecting to it ends ConnectNamedPipe.
    const HANDLE self = CreateFileW(win_text::widen(_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
}

bool InstanceSocket::send(const std::string& name, const std::string& message) {
    const std::wstring wide = win_text::widen(name);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        // Busy with another client: wait for the listener's next turn once.
        if (pipe == INVALID_HANDLE_VALUE &&
            (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(wide.c_str(), kConnectWaitMs))) {
            return false;
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) return false;
    // Windows lets a process take the foreground only when the one in front allows it: the
    // starting process is in front, and hands that over to the running window.
    ULONG serverProcess = 0;
    if (GetNamedPipeServerProcessId(pipe, &serverProcess)) AllowSetForegroundWindow(serverProcess);
    const bool answered = writeAll(pipe, message + "\n") && readLine(pipe) == "ok";
    CloseHandle(pipe);
    return answered;
}

#endif
