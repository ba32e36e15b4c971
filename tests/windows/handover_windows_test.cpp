// The updater hand-over: a batch file run by the system's command interpreter must receive every
// argument unchanged as %~1 ... %~9, and nothing in an argument may run as a command.
#include <windows.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/process.h"
#include "test_harness.h"
#include "windows_test_support.h"

using winsupport::helperProgram;
using winsupport::TempFolder;
using winsupport::utf8Of;

namespace {

// Copies %~1 ... %~9 into variables inside quotes (so nothing in them is parsed again) and has
// argv_echo, named by TOVIK_ARGV_ECHO, read them from its environment, which keeps every
// character. (A second cmd writing them loses its output under wine when started detached.)
const char* const kRecordingScript =
    "@echo off\r\n"
    "set \"TOVIKARG1=%~1\"\r\n"
    "set \"TOVIKARG2=%~2\"\r\n"
    "set \"TOVIKARG3=%~3\"\r\n"
    "set \"TOVIKARG4=%~4\"\r\n"
    "set \"TOVIKARG5=%~5\"\r\n"
    "set \"TOVIKARG6=%~6\"\r\n"
    "set \"TOVIKARG7=%~7\"\r\n"
    "set \"TOVIKARG8=%~8\"\r\n"
    "set \"TOVIKARG9=%~9\"\r\n"
    "\"%TOVIK_ARGV_ECHO%\" args.txt\r\n";

// A folder name a user's profile could have, with everything the interpreter treats specially.
const std::string kHostileFolder = "tovik hand-over & (\xC3\xBC) !x! ^y %z% ;,=";

// The script's %~N by N; an empty argument leaves its variable undefined and so unrecorded.
std::map<int, std::string> readRecordedArguments(const std::filesystem::path& file) {
    std::map<int, std::string> arguments;
    for (const std::string& record : winsupport::readEchoRecords(file)) {
        if (record.rfind("TOVIKARG", 0) == 0 && record.size() > 9 && record[9] == '=') {
            arguments[record[8] - '0'] = record.substr(10);
        }
    }
    return arguments;
}

// Runs the recording script with `arguments` and checks that each arrived unchanged and that
// nothing else happened in its folder.
void checkHandOver(const std::vector<std::string>& arguments) {
    REQUIRE(arguments.size() <= 8);
    TempFolder root(kHostileFolder);
    const auto runFolder = root.path() / L"run_updater";
    std::filesystem::create_directories(runFolder);
    const auto script = runFolder / L"updater.bat";
    winsupport::writeFile(script, kRecordingScript);

    SetEnvironmentVariableW(L"TOVIK_ARGV_ECHO", helperProgram("argv_echo.exe").c_str());
    process::startBatchDetached(utf8Of(script), arguments, utf8Of(runFolder));
    SetEnvironmentVariableW(L"TOVIK_ARGV_ECHO", nullptr);

    REQUIRE(winsupport::waitForFile(runFolder / L"args.txt"));
    const std::map<int, std::string> recorded = readRecordedArguments(runFolder / L"args.txt");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto found = recorded.find(static_cast<int>(i + 1));
        CHECK_EQ(found == recorded.end() ? std::string() : found->second, arguments[i]);
    }
    // No argument was split in two: the one after the last is empty.
    CHECK(recorded.count(static_cast<int>(arguments.size() + 1)) == 0);
    CHECK(winsupport::entryNames(runFolder) == (std::set<std::string>{"updater.bat", "args.txt"}));
    CHECK(winsupport::entryNames(root.path()) == (std::set<std::string>{"run_updater"}));
}

// Arguments holding %: under wine the script side is not comparable (see the test below).
const std::vector<std::string> kPercentArguments = {
    "%PATH%", "%TMP%", "100%", "%%", "%NOPE%", "a%b%c", "%~1", "%cd:~,%",
};

}  // namespace

TEST_CASE(handOverKeepsShellSyntaxLiteral) {
    checkHandOver({"&echo hi", ">file.txt", "!TMP!", "a^b", "C:\\with space\\trailing\\",
                   "two  spaces", "(paren)", ""});
}

TEST_CASE(handOverRunsNothingHiddenInArguments) {
    checkHandOver({"&echo side>side1.txt", "|echo side>side2.txt", ")&echo side>side3.txt",
                   "^&echo side>side4.txt", "<nul", "a,b;c=d\tx",
                   "J\xC3\xB6rg \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC", "\\\\server\\share\\"});
}

TEST_CASE(handOverWithUpdaterArguments) {
    const std::string install = "C:\\Users\\J\xC3\xB6rg & Co (x)\\Tovik Launcher";
    const std::string run = "C:\\Users\\J\xC3\xB6rg & Co (x)\\Downloads\\launcher_update1.4.0_12";
    checkHandOver({install, run + "\\staging", install + "\\tovik-launcher.exe",
                   "1.4.0+12&echo side>side.txt", run + "\\run_updater\\.launcher_lock"});
}

TEST_CASE(handOverKeepsPercentSignsLiteral) {
    if (!winsupport::runningUnderWine()) {
        checkHandOver(kPercentArguments);
        return;
    }
    // Wine's cmd expands a batch parameter's value a second time inside the script (Windows does
    // not), so under wine the interpreter's command line is checked with a program in place of
    // the script: it must receive every % as written.
    std::printf("  (wine: percent signs checked on the interpreter's command line only)\n");
    TempFolder root(kHostileFolder);
    const auto output = root.path() / L"echo.bin";
    std::vector<std::string> arguments = {utf8Of(output)};
    arguments.insert(arguments.end(), kPercentArguments.begin(), kPercentArguments.end());
    process::startBatchDetached(utf8Of(helperProgram("argv_echo.exe")), arguments,
                                utf8Of(root.path()));
    REQUIRE(winsupport::waitForFile(output));
    std::vector<std::string> received;
    for (const std::string& record : winsupport::readEchoRecords(output)) {
        if (record.rfind("crt=", 0) == 0) received.push_back(record.substr(4));
    }
    CHECK(received == kPercentArguments);
    for (std::size_t i = 0; i < received.size() && i < kPercentArguments.size(); ++i) {
        CHECK_EQ(received[i], kPercentArguments[i]);
    }
}

TEST_CASE(handOverRefusesWhatTheInterpreterCannotTakeSafely) {
    TempFolder root("tovik hand-over refused");
    const auto script = root.path() / L"updater.bat";
    winsupport::writeFile(script, kRecordingScript);
    for (const std::string& bad :
         {std::string("\"q\""), std::string("a\"&echo x\""), std::string("line\r\nbreak"),
          std::string("lf\nonly"), std::string("nul\0x", 5)}) {
        CHECK_THROWS_AS(
            process::startBatchDetached(utf8Of(script), {"ok", bad}, utf8Of(root.path())),
            std::invalid_argument);
    }
    CHECK(winsupport::entryNames(root.path()) == (std::set<std::string>{"updater.bat"}));
}
