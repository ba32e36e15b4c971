/*
 * Launches small generated programs through LaunchService and checks the working folder and
 * arguments they report back. A test lays out files under a temporary app folder, builds an entry,
 * launches it and polls the report folder, because the report may not exist yet when the launch
 * call returns. Failures are checked through the exception text and, where a startable program was
 * present, the absence of its report. Interpreter tests swap PATH for the whole process, so they
 * must not share it with tests on other threads.
 */
#include "services/launch_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include "errors.h"
#include "support/path_text.h"
#include "support/report_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string exe(const char* name) { return programFileName(name); }

// Replaces PATH for the lifetime of the object.
class ScopedPath {
public:
    // The initializer reads the old value before the body overwrites it. Declare the object after
    // the folder it points to, so PATH is restored before that folder object is destroyed.
    explicit ScopedPath(const std::string& path) : _old(qgetenv("PATH")) {
        qputenv("PATH", QByteArray::fromStdString(path));
    }
    ~ScopedPath() { qputenv("PATH", _old); }

private:
    QByteArray _old;
};

class LaunchServiceTest : public testing::Test {
protected:
    // This only sets the path. Tests that put no program under demo write a file there, so the
    // folder exists to start in.
    void SetUp() override { installDir = apps.file("demo"); }

    // A real program at `relative` (its file name as this system names programs) that reports
    // its working folder and arguments as `name` in the report folder.
    void writeProgram(const TempDir& where, const std::string& relative, const std::string& name) {
        const std::string file = where.file(relative);
        QDir().mkpath(QFileInfo(QString::fromStdString(file)).path());
        writeReportProgram(file, reports.file(name));
    }

    std::string waitForReport(const std::string& name) {
        // A steady clock keeps the limit independent of changes to the system time. On timeout the
        // returned text fails the comparison and shows up in its message, instead of the test
        // hanging.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Existence is taken to mean complete, so a report must appear under its final name only
        // once fully written.
        while (!reports.exists(name)) {
            if (std::chrono::steady_clock::now() > deadline) return "(no report)";
            std::this_thread::sleep_for(10ms);
        }
        return withForwardSlashes(reports.read(name));
    }

    InstalledAppEntry entry(const std::string& type, const std::string& launchEntry) const {
        InstalledAppEntry e;
        e.installDir = installDir;
        e.launch.type = type;
        e.launch.entry = launchEntry;
        return e;
    }

    // Other exception types pass through and fail the test. "(started)" equals no expected error,
    // so an unexpected success fails too.
    static std::string launchError(const InstalledAppEntry& e) {
        try {
            LaunchService().launchAppEntry(e);
        } catch (const LaunchException& error) {
            return error.what();
        }
        return "(started)";
    }

    TempDir apps;
    TempDir reports;
    std::string installDir;
};

TEST_F(LaunchServiceTest, ExecutableStartsInTheWorkingFolderWithItsArguments) {
    writeProgram(apps, "demo/bin/" + exe("app"), "report");
    apps.write("demo/work/.keep", "");
    // No program is written under this name, so the launch works only if executable takes
    // precedence over the launch entry.
    auto e = entry("executable", exe("unused"));
    e.executable = "bin/" + exe("app");
    e.workingDir = "work";
    // The report puts each argument on its own line, so the empty one must survive as a blank line
    // between "two words" and x"y.
    e.args = {"--flag", "two words", "", "x\"y"};
    LaunchService().launchAppEntry(e);
    EXPECT_EQ(waitForReport("report"), installDir + "/work\n--flag\ntwo words\n\nx\"y\n");
}

TEST_F(LaunchServiceTest, PathsFollowTheWindowsRulesWithTheHostSeparator) {
    writeProgram(apps, "demo/bin/" + exe("tool"), "backslashes");
    apps.write("shared/.keep", "");
    // The "." drops out and "x\.." cancels, leaving bin/tool. Folder x is never created, so on
    // Linux the path must be reduced as text before use.
    auto e = entry("executable", "bin\\.\\x\\..\\" + exe("tool"));
    // From demo this leads to the sibling folder shared, so a working folder may lie outside the
    // install folder.
    e.workingDir = "..\\shared";
    LaunchService().launchAppEntry(e);
    EXPECT_EQ(waitForReport("backslashes"), apps.file("shared") + "\n");
}

TEST_F(LaunchServiceTest, EmptyOrAbsentWorkingFolderIsTheInstallFolder) {
    writeProgram(apps, "demo/" + exe("app"), "empty");
    writeProgram(apps, "demo/" + exe("app2"), "absent");
    auto withEmpty = entry("executable", exe("app"));
    withEmpty.workingDir = "";
    LaunchService().launchAppEntry(withEmpty);
    LaunchService().launchAppEntry(entry("executable", exe("app2")));
    EXPECT_EQ(waitForReport("empty"), installDir + "\n");
    EXPECT_EQ(waitForReport("absent"), installDir + "\n");
}

TEST_F(LaunchServiceTest, AnAbsoluteExecutableReplacesTheInstallFolder) {
    TempDir elsewhere;
    writeProgram(elsewhere, exe("tool"), "absolute");
    apps.write("demo/.keep", "");
    auto e = entry("executable", exe("missing"));
    // Only the program path is replaced: with no working folder set, the program still starts in
    // the install folder, not beside itself.
    e.executable = elsewhere.file(exe("tool"));
    LaunchService().launchAppEntry(e);
    EXPECT_EQ(waitForReport("absolute"), installDir + "\n");
}

TEST_F(LaunchServiceTest, StartFailuresNameTheCause) {
    // Only the missing working folder case names this program, so a report would mean it ran
    // despite the bad folder.
    writeProgram(apps, "demo/" + exe("app"), "never");
    apps.write("demo/data.txt", "not a program");
    struct Case {
        const char* what;
        std::optional<std::string> executable;
        std::string launchEntry;
        std::optional<std::string> workingDir;
        std::string expected;
    };
    const Case cases[] = {
        {"missing program", exe("nope"), "", std::nullopt,
         "Failed to start: " + installDir + "/" + exe("nope") + ": "},
        {"no program at all", std::nullopt, "", std::nullopt, "Failed to start: "},
        {"not a program", "data.txt", "", std::nullopt,
         "Failed to start: " + installDir + "/data.txt: "},
        {"missing working folder", exe("app"), "", "gone",
         "Failed to start: cannot enter working folder " + installDir + "/gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = entry("executable", c.launchEntry);
        e.executable = c.executable;
        e.workingDir = c.workingDir;
        const std::string error = withForwardSlashes(launchError(e));
        // Searching backwards from position 0 is a starts-with test; the rest of the message may
        // vary by system.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
        // A placeholder left unfilled, such as %1, would show up as a percent sign.
        EXPECT_EQ(error.find('%'), std::string::npos) << error;
    }
    EXPECT_FALSE(reports.exists("never"));
}

TEST_F(LaunchServiceTest, RefusesEntriesItCannotStart) {
    writeProgram(apps, "demo/" + exe("app"), "never");
    auto notInstalled = entry("executable", exe("app"));
    notInstalled.installed = false;
    EXPECT_EQ(launchError(notInstalled), "App is not installed");
    // Types match by exact case, and the program exists, so the type alone causes the refusal.
    for (const std::string type : {"Python", "EXECUTABLE", "", "shell"}) {
        EXPECT_EQ(launchError(entry(type, exe("app"))), "Unknown launch type: " + type);
    }
    EXPECT_FALSE(reports.exists("never"));
}

TEST_F(LaunchServiceTest, PythonRunsTheScriptPathThenTheArgumentsInTheWorkingFolder) {
    TempDir bin;
    // With both names on PATH, python must win over python3.
    writeProgram(bin, exe("python"), "python");
    writeProgram(bin, exe("python3"), "python3");
    ScopedPath path(bin.path());
    apps.write("demo/work/.keep", "");
    auto e = entry("python", "src\\main.py");
    // Python entries take the script from the launch entry and disregard executable.
    e.executable = "ignored.exe";
    e.workingDir = "work";
    e.args = {"a b", "--c"};
    LaunchService().launchAppEntry(e);
    EXPECT_EQ(waitForReport("python"),
              installDir + "/work\n" + installDir + "/src/main.py\na b\n--c\n");
    EXPECT_FALSE(reports.exists("python3"));
}

#ifndef _WIN32
// Only Linux systems ship the interpreter as "python3" alone.
TEST_F(LaunchServiceTest, PythonFallsBackToPython3AndRunsARealScript) {
    // Only the real interpreter, under the name python3, is on PATH.
    TempDir bin;
    ASSERT_TRUE(QFile::link("/usr/bin/python3", QString::fromStdString(bin.file("python3"))));
    ScopedPath path(bin.path());
    const std::string report = reports.file("real");
    // The script writes to a temporary name and renames it, so the polling never reads a
    // half-written report. Its argv[1] is "one" and argv[2] the report path.
    apps.write("demo/main.py",
               "import os, sys\n"
               "with open(sys.argv[2] + '.tmp', 'w') as f:\n"
               "    f.write(os.getcwd() + '|' + '|'.join(sys.argv[1:]))\n"
               "os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n");
    auto e = entry("python", "main.py");
    e.args = {"one", report};
    LaunchService().launchAppEntry(e);
    EXPECT_EQ(waitForReport("real"), installDir + "|one|" + report);
}
#endif

TEST_F(LaunchServiceTest, PythonThatCannotBeStartedAsksForPython) {
    apps.write("demo/main.py", "");
    {
        TempDir emptyBin;
        ScopedPath path(emptyBin.path());
        EXPECT_EQ(launchError(entry("python", "main.py")),
                  "Python interpreter not found. Please install Python.");
    }
    {
        // The interpreter exists, but the working folder does not.
        TempDir bin;
        writeProgram(bin, exe("python"), "never");
        ScopedPath path(bin.path());
        auto e = entry("python", "main.py");
        e.workingDir = "gone";
        // A missing working folder gives the same message as a missing interpreter, unlike for
        // executable entries, where the folder is named.
        EXPECT_EQ(launchError(e), "Python interpreter not found. Please install Python.");
    }
    EXPECT_FALSE(reports.exists("never"));
}

TEST_F(LaunchServiceTest, AMissingScriptIsTheInterpretersConcern) {
    TempDir bin;
    writeProgram(bin, exe("python"), "python");
    ScopedPath path(bin.path());
    apps.write("demo/.keep", "");
    // The script is not checked beforehand: the launch succeeds and the interpreter receives the
    // full path of a file that does not exist.
    LaunchService().launchAppEntry(entry("python", "no_such.py"));
    EXPECT_EQ(waitForReport("python"), installDir + "\n" + installDir + "/no_such.py\n");
}

}  // namespace
