#include <windows.h>

#include <string>

#include "test_harness.h"
#include "windows_test_support.h"

using winsupport::helperProgram;

namespace {

// The bytes of one resource of a program, read without running it; empty when it has none.
std::string resourceOf(const std::wstring& program, LPCWSTR type, LPCWSTR name) {
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return "";
    std::string bytes;
    if (HRSRC found = FindResourceW(module, name, type)) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            const char* data = static_cast<const char*>(LockResource(loaded));
            if (data) bytes.assign(data, SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return bytes;
}

}  // namespace

// versioned_app is linked with the launcher's own resource script.
TEST_CASE(launcherCarriesAManifestForLongPathsPerMonitorDpiAndTheUsersRights) {
    const std::string manifest = resourceOf(helperProgram("versioned_app.exe").wstring(),
                                            RT_MANIFEST, MAKEINTRESOURCEW(1));
    REQUIRE(!manifest.empty());
    CHECK(manifest.find("<longPathAware") != std::string::npos &&
          manifest.find(">true</longPathAware>") != std::string::npos);
    CHECK(manifest.find(">PerMonitorV2</dpiAwareness>") != std::string::npos);
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
    // Windows 10 and 11.
    CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
}

TEST_CASE(launcherCarriesItsIcon) {
    // Qt's windows take the icon of this name for their title bar and taskbar button.
    CHECK(!resourceOf(helperProgram("versioned_app.exe").wstring(), RT_GROUP_ICON, L"IDI_ICON1")
               .empty());
    CHECK(resourceOf(helperProgram("argv_echo.exe").wstring(), RT_GROUP_ICON, L"IDI_ICON1").empty());
}
