#ifdef _WIN32

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <windows.h>

#include <stdexcept>

#include "os/shell_link.h"
#include "os/win_text.h"

namespace {

// The shell's objects need COM on the calling thread; a thread that already has it (in either
// apartment) keeps it as it was.
class ComScope {
public:
    ComScope() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(_result)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT _result;
};

template <typename T>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (_pointer) _pointer->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    T** out() { return &_pointer; }
    T* operator->() const { return _pointer; }

private:
    T* _pointer = nullptr;
};

void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        throw std::runtime_error(std::string(what) + ": " +
                                 win_text::systemMessage(static_cast<DWORD>(result)));
    }
}

}  // namespace

namespace shell_link {

void save(const std::string& path, const Link& link) {
    const ComScope com;
    ComPointer<IShellLinkW> shellLink;
    check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(shellLink.out())),
          "Cannot make a shortcut");
    check(shellLink->SetPath(win_text::widen(link.target).c_str()), "Cannot set the program");
    check(shellLink->SetArguments(win_text::widen(argumentsText(link.arguments)).c_str()),
          "Cannot set the arguments");
    check(shellLink->SetWorkingDirectory(win_text::widen(link.workingDir).c_str()),
          "Cannot set the working folder");
    if (link.icon) {
        check(shellLink->SetIconLocation(win_text::widen(*link.icon).c_str(), 0),
              "Cannot set the icon");
    }
    if (!link.description.empty()) {
        check(shellLink->SetDescription(win_text::widen(link.description).c_str()),
              "Cannot set the description");
    }
    ComPointer<IPersistFile> file;
    check(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())),
          "Cannot save the shortcut");
    check(file->Save(win_text::widen(path).c_str(), TRUE), ("Cannot write " + path).c_str());
}

}  // namespace shell_link

#endif
