#include "os/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Waits for a file that a started process writes last; the deadline only guards a hang.
bool waitForFile(const TempDir& dir, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!dir.exists(name)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Starts /bin/sh with a script that writes its report to descriptor 3; the report appears
// under its final name only when complete.
void startReporting(const TempDir& dir, const std::string& script,
                    const std::vector<std::string>& extraArgs, const std::string& workingDir) {
    const std::string tmp = dir.file("report.tmp");
    std::vector<std::string> args{"-c",
                                  "exec 3>'" + tmp + "'\n" + script + "\nexec 3>&-\nmv '" + tmp +
                                      "' '" + dir.file("report") + "'",
                                  "sh"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process::startDetached("/bin/sh", args, workingDir);
    ASSERT_TRUE(waitForFile(dir, "report"));
}

TEST(ProcessLinuxTest, HandsOverEachArgumentUnchangedInTheWorkingFolder) {
    TempDir dir;
    TempDir work;
    const std::vector<std::string> args{"plain",    "with space",  "",
                                        "quote\"d", "back\\slash", "$HOME",
                                        "*",        "1.0&calc",    "\xc3\xbcn\xc3\xaf"};
    startReporting(dir, "pwd >&3; for a in \"$@\"; do printf '[%s]\\n' \"$a\" >&3; done", args,
                   work.path());
    std::string expected = work.path() + "\n";
    for (const auto& arg : args) expected += "[" + arg + "]\n";
    EXPECT_EQ(dir.read("report"), expected);
}

TEST(ProcessLinuxTest, TheProcessIsDetachedWithNullStreamsAndNoInheritedFiles) {
    TempDir dir;
    // A descriptor that was not marked close-on-exec must not leak into the program.
    const int opened = ::open(dir.file("leaky").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 0);
    // Placed high, clear of the descriptors the script uses itself.
    const int leaky = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(leaky, 50);
    startReporting(dir,
                   // Read while the shell's own descriptors are as they were started; a
                   // redirection on the command itself would change them for its duration.
                   "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                   "fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\n"
                   "printf '%s\\n%s\\n' \"$streams\" \"$fds\" >&3\n"
                   "cut -d' ' -f4,6 /proc/$$/stat >&3",
                   {}, dir.path());
    ::close(leaky);

    const QStringList lines = QString::fromStdString(dir.read("report")).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0].toStdString(), "/dev/null");
    EXPECT_EQ(lines[1].toStdString(), "/dev/null");
    EXPECT_EQ(lines[2].toStdString(), "/dev/null");
    // The three null streams, the script's report file (3) and the pipe of its command
    // substitution (4): nothing of ours.
    EXPECT_EQ(lines[3].trimmed().toStdString(), "0 1 2 3 4");
    const QStringList parentAndSession = lines[4].split(' ');
    ASSERT_EQ(parentAndSession.size(), 2);
    EXPECT_NE(parentAndSession[0].toLongLong(), static_cast<long long>(::getpid()));
    EXPECT_NE(parentAndSession[1].toLongLong(), static_cast<long long>(::getsid(0)));
}

TEST(ProcessLinuxTest, FailuresToCreateTheProcessThrowTheSystemText) {
    TempDir dir;
    dir.write("not-executable", "#!/bin/sh\n");
    struct Case {
        std::string program;
        std::string workingDir;
        std::string expected;
    };
    const Case cases[] = {
        {dir.file("missing"), dir.path(), "No such file or directory"},
        {dir.file("not-executable"), dir.path(), "Permission denied"},
        {dir.path(), dir.path(), "Permission denied"},
        {"/bin/sh", dir.file("no-such-folder"), "cannot enter working folder"},
        {"tovik-no-such-program", dir.path(), "tovik-no-such-program: No such file or directory"},
        {"", dir.path(), "empty program name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.workingDir);
        try {
            process::startDetached(c.program, {"-c", "true"}, c.workingDir);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
    }
}

TEST(ProcessLinuxTest, AProgramWithoutFolderIsFoundOnPath) {
    TempDir dir;
    TempDir bin;
    bin.write("tovik-probe", "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\n");
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(bin.file("tovik-probe")),
                                      QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString("/nonexistent::" + bin.path() + ":") + oldPath);
    try {
        process::startDetached("tovik-probe", {"found", dir.file("report")}, dir.path());
    } catch (...) {
        qputenv("PATH", oldPath);
        throw;
    }
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitForFile(dir, "report"));
    EXPECT_EQ(dir.read("report"), "found");
}

}  // namespace
