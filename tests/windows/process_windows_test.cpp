/*
 * Starts real programs detached and checks what reaches them, using argv_echo, which writes its
 * working folder and arguments to a file. A test passes that file's path as the first argument,
 * waits for the file to appear and parses it into an Echo. Other tests change PATH, the current
 * folder or a variable of this process to steer the start; scoped objects or a direct reset undo
 * this, since the whole process shares those settings. The last tests cover starts that must fail,
 * either with the system's reason or before anything is run.
 */
#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/process.h"
#include "support/awkward_arguments.h"
#include "test_harness.h"
#include "windows_test_support.h"

using winsupport::executableFolder;
using winsupport::helperProgram;
using winsupport::pathOf;
using winsupport::TempFolder;
using winsupport::utf8Of;

namespace {

// What argv_echo recorded: its working folder and its arguments, as the C runtime and as
// CommandLineToArgvW split them.
struct Echo {
    std::string cwd;
    std::vector<std::string> crt;
    std::vector<std::string> shell;
};

// Splits each record at its first '=' only, so an argument may contain more of them: "crt=a=b"
// gives the key crt and the value a=b. Records with other keys, such as TOVIKARG1, are passed
// over. Arguments keep the order in which they were recorded.
Echo readEcho(const std::filesystem::path& file) {
    Echo echo;
    for (const std::string& record : winsupport::readEchoRecords(file)) {
        const std::size_t equals = record.find('=');
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "cwd") echo.cwd = value;
        if (key == "crt") echo.crt.push_back(value);
        if (key == "shell") echo.shell.push_back(value);
    }
    return echo;
}

// Windows paths may differ in case and still name the same folder. Only A to Z are changed; the
// bytes of other UTF-8 characters lie outside that range and stay intact.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

TEST_CASE(detachedStartHandsOverEveryArgumentUnchanged) {
    TempFolder work("tovik process w\xC3\xB6rk & (dir)");
    const auto output = work.path() / L"echo.bin";
    // The helper takes its first argument as the output file and records only those after it, so
    // the recorded lists line up with awkwardArguments() index by index.
    std::vector<std::string> arguments = {utf8Of(output)};
    arguments.insert(arguments.end(), awkwardArguments().begin(), awkwardArguments().end());

    process::startDetached(utf8Of(helperProgram("argv_echo.exe")), arguments, utf8Of(work.path()));

    REQUIRE(winsupport::waitForFile(output));
    const Echo echo = readEcho(output);
    CHECK_EQ(lower(echo.cwd), lower(utf8Of(work.path())));
    // Both sizes are required before the loop, which would otherwise read past the end of a
    // shorter list.
    REQUIRE(echo.crt.size() == awkwardArguments().size());
    REQUIRE(echo.shell.size() == awkwardArguments().size());
    for (std::size_t i = 0; i < awkwardArguments().size(); ++i) {
        CHECK_EQ(echo.crt[i], awkwardArguments()[i]);
        CHECK_EQ(echo.shell[i], awkwardArguments()[i]);
    }
}

TEST_CASE(detachedStartReturnsWithoutWaitingForTheProcess) {
    TempFolder work("tovik process gate");
    const auto gate = work.path() / L"gate";
    const auto output = work.path() / L"echo.bin";
    // The helper waits for the gate file; it sees the variable because it gets our environment.
    SetEnvironmentVariableW(L"TOVIK_ECHO_GATE", gate.c_str());
    process::startDetached(utf8Of(helperProgram("argv_echo.exe")), {utf8Of(output), "x"},
                           utf8Of(work.path()));
    // The started process already has its own copy of the environment, so clearing the variable
    // here does not release it, but keeps later starts from waiting.
    SetEnvironmentVariableW(L"TOVIK_ECHO_GATE", nullptr);

    // Had the start waited for the helper, its bounded wait of 1500 times 20 ms, about 30 seconds,
    // would have run out and the output would already exist.
    CHECK(!std::filesystem::exists(output));
    winsupport::writeFile(gate, "");
    REQUIRE(winsupport::waitForFile(output));
    CHECK_EQ(readEcho(output).crt.size(), std::size_t{1});
}

namespace {

// Sets a variable of this process for a test, and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : _name(name) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name, old, 32768);
        // The old value is kept only when there was one that fitted the buffer. Otherwise _old
        // stays empty and the destructor deletes the variable by passing null.
        if (length > 0 && length < 32768) _old = std::wstring(old, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(_name, _old ? _old->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const wchar_t* _name;
    std::optional<std::wstring> _old;
};

// Moves the whole process into a folder for the length of a scope. The old folder is read before
// the change, and the destructor goes back to it.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
        : _old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(_old); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path _old;
};

std::wstring systemFolders() {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length);
}

}  // namespace

TEST_CASE(detachedStartFindsProgramWithoutFolderOnPath) {
    // Without a folder the program is looked for on PATH (here the folder where argv_echo
    // lies, after an empty and a relative entry); ".exe" is added.
    TempFolder work("tovik process search");
    const auto output = work.path() / L"echo.bin";
    // The entry with argv_echo is in quotes, so the search has to strip them before it joins
    // folder and name.
    const ScopedVariable path(L"PATH",
                              L";.;\"" + executableFolder().wstring() + L"\";" + systemFolders());
    process::startDetached("argv_echo", {utf8Of(output), "found"}, utf8Of(work.path()));
    REQUIRE(winsupport::waitForFile(output));
    CHECK_EQ(readEcho(output).crt.at(0), std::string("found"));
}

TEST_CASE(detachedStartNeverTakesAProgramFromTheLaunchersOrTheCurrentFolder) {
    // argv_echo lies beside the starting program (the launcher's folder), and a copy named
    // python.exe in the current folder, as a planted one would; PATH names neither folder.
    TempFolder work("tovik process decoy");
    std::filesystem::copy_file(helperProgram("argv_echo.exe"), work.path() / L"python.exe");
    // Declared after work, this is undone first: Windows does not delete a folder that is still a
    // process's current one.
    const ScopedCurrentFolder current(work.path());
    // With PATH cut down to the system folder, a Python installed on the machine cannot be found
    // by accident.
    const ScopedVariable path(L"PATH", systemFolders());
    for (const std::string program : {"python", "argv_echo"}) {
        const auto output = work.path() / pathOf(program + ".bin");
        CHECK_THROWS_AS(process::startDetached(program, {utf8Of(output)}, utf8Of(work.path())),
                        ProcessStartError);
    }
}

TEST_CASE(detachedStartReportsTheSystemReason) {
    TempFolder work("tovik process failures");
    const std::string missingProgram = utf8Of(work.path() / L"missing.exe");
    const std::string missingFolder = utf8Of(work.path() / L"no such folder");
    const std::string echo = utf8Of(helperProgram("argv_echo.exe"));
    struct Case {
        std::string program;
        std::string folder;
    };
    // One case has a missing program and a valid folder, the other a real program and a missing
    // folder, so each failure has a single cause.
    for (const Case& c : {Case{missingProgram, utf8Of(work.path())}, Case{echo, missingFolder}}) {
        bool thrown = false;
        try {
            process::startDetached(c.program, {"x"}, c.folder);
        } catch (const ProcessStartError& error) {
            thrown = true;
            CHECK(std::string(error.what()).size() > 3);
            // A general "System error" text would hide the reason, so the message must not contain
            // it.
            CHECK(std::string(error.what()).find("System error") == std::string::npos);
        }
        CHECK(thrown);
    }
}

TEST_CASE(detachedStartRefusesWhatCannotBeHandedOver) {
    const std::string echo = utf8Of(helperProgram("argv_echo.exe"));
    // The length of 3 is needed: built from the literal alone, the string would stop at the NUL
    // and be just "a".
    CHECK_THROWS_AS(process::startDetached(echo, {std::string("a\0b", 3)}, ""),
                    std::invalid_argument);
    // The byte FF occurs nowhere in valid UTF-8, so this text cannot be converted to the UTF-16
    // that Windows takes.
    CHECK_THROWS_AS(process::startDetached(echo, {"\xFF\xFE not UTF-8"}, ""),
                    std::invalid_argument);
    // A quote inside the program's path would end its quoted part of a command line too early.
    CHECK_THROWS_AS(process::startDetached("C:\\a\"b.exe", {}, ""), std::invalid_argument);
}
