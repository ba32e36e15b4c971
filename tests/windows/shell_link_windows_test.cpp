// Shortcuts (.lnk) written through the shell's link interface and read back through it: the
// program, its arguments, working folder and icon come back as given, non-ASCII text too.
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "os/shell_link.h"
#include "os/win_text.h"
#include "test_harness.h"
#include "windows_test_support.h"

using namespace winsupport;

namespace {

// What the shell reports for one shortcut, as UTF-8. A field stays empty when its query, or any
// step before it, fails, so the comparison with a non-empty expected value shows the failure.
struct ReadLink {
    std::string target;
    std::string arguments;
    std::string workingDir;
    std::string icon;
    std::string description;
};

// Loads the file into a new shell link object through IPersistFile, then queries that same object
// through IShellLinkW. Both interface pointers are released before CoUninitialize, since COM
// objects must not be used after it.
ReadLink readLink(const std::filesystem::path& path) {
    ReadLink read;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
                // One buffer serves all the queries, so each result is converted before the next
                // call overwrites it.
                wchar_t text[2048] = L"";
                // SLGP_RAWPATH asks for the path as stored, with any environment variables left
                // unexpanded.
                if (SUCCEEDED(link->GetPath(text, 2048, nullptr, SLGP_RAWPATH))) {
                    read.target = win_text::narrow(text);
                }
                if (SUCCEEDED(link->GetArguments(text, 2048)))
                    read.arguments = win_text::narrow(text);
                if (SUCCEEDED(link->GetWorkingDirectory(text, 2048))) {
                    read.workingDir = win_text::narrow(text);
                }
                // GetIconLocation needs somewhere to put the index; only the icon's path is kept.
                int index = 0;
                if (SUCCEEDED(link->GetIconLocation(text, 2048, &index))) {
                    read.icon = win_text::narrow(text);
                }
                if (SUCCEEDED(link->GetDescription(text, 2048))) {
                    read.description = win_text::narrow(text);
                }
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return read;
}

}  // namespace

TEST_CASE(ShellLinkKeepsTheProgramItsArgumentsFolderAndIcon) {
    TempFolder root("tovik-link");
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the "e" of "e App" is one.
    const std::string folder = win_text::narrow(root.path().wstring()) +
                               "\\Gr\xC3\xBC\xC3\x9F"
                               "e App";
    std::filesystem::create_directories(win_text::widen(folder));
    shell_link::Link link;
    link.target = folder + "\\app.exe";
    // A plain word, a space, embedded quotes and a trailing backslash each put different demands
    // on quoting.
    link.arguments = {"--greet", "two words", "say \"hi\"", "C:\\dir\\"};
    link.workingDir = folder;
    link.icon = folder + "\\icon.ico";
    link.description =
        "Gr\xC3\xBC\xC3\x9F"
        "e App";
    const std::filesystem::path path = root.path() / L"Gr\u00fc\u00dfe App.lnk";
    shell_link::save(win_text::narrow(path.wstring()), link);
    REQUIRE(std::filesystem::exists(path));
    const ReadLink read = readLink(path);
    CHECK_EQ(read.target, link.target);
    // The link holds its arguments as one string, so the expected value is the joined text, not
    // the list.
    CHECK_EQ(read.arguments, shell_link::argumentsText(link.arguments));
    CHECK_EQ(read.workingDir, link.workingDir);
    CHECK_EQ(read.icon, *link.icon);
    CHECK_EQ(read.description, link.description);

    // Saved again over the old one: the new program replaces it.
    link.target = folder + "\\other.exe";
    // The second save also covers a link without an icon of its own.
    link.icon.reset();
    shell_link::save(win_text::narrow(path.wstring()), link);
    CHECK_EQ(readLink(path).target, link.target);
}
