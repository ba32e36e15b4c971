/*
 * Runs the window's single-instance check in real processes and judges it by what they print and
 * how they exit. Probe starts the helper on a base folder and gathers its output, so a test can
 * wait for "first" before it starts a rival on the same folder; without that wait either process
 * could win. One test starts the launcher itself and asks through InstanceSocket whether its
 * window answers. Temporary base folders keep the lock and the socket name apart from other runs.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>

#include "os/instance_socket.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A start of the window's single-instance check in a process of its own (instance_probe).
class Probe {
public:
    explicit Probe(const std::string& baseDir) {
        _process.start(QStringLiteral(INSTANCE_PROBE), {QString::fromStdString(baseDir)});
    }
    // A probe that took the first place is still listening when its test ends or an ASSERT returns
    // early, so it is killed and waited for. Probes are declared after their TempDir and so are
    // gone before the folder is.
    ~Probe() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }

    // The lines printed so far.
    QString output() {
        // Waits at most 50 ms for new bytes, and lets QProcess read the pipe without a running
        // event loop. On a timeout _seen stays as it was.
        _process.waitForReadyRead(50);
        // Windows ends lines with "\r\n".
        _seen += QString::fromUtf8(_process.readAllStandardOutput()).remove(QLatin1Char('\r'));
        return _seen;
    }
    // The line feed is part of the search, so a line that has arrived in part does not count yet.
    bool printed(const QString& line) {
        return eventually([&] { return output().contains(line + QLatin1Char('\n')); }, 20s);
    }
    bool finished() { return _process.waitForFinished(20000); }
    int exitCode() const { return _process.exitCode(); }
    void kill() {
        _process.kill();
        _process.waitForFinished(10000);
    }

private:
    QProcess _process;
    // Grows with each call of output(), because reading empties the buffer of QProcess.
    QString _seen;
};

TEST(SingleInstance, ASecondStartBringsTheFirstForwardAndEnds) {
    TempDir base;
    Probe first(base.path());
    ASSERT_TRUE(first.printed(QStringLiteral("first"))) << first.output().toStdString();
    Probe second(base.path());
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.output(), QStringLiteral("handed\n"));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.printed(QStringLiteral("show requested"))) << first.output().toStdString();
    // And again: the first keeps listening.
    Probe third(base.path());
    ASSERT_TRUE(third.finished());
    EXPECT_EQ(third.output(), QStringLiteral("handed\n"));
    // The output is cumulative: one request came from the second start, the other from the third.
    EXPECT_TRUE(
        eventually([&] { return first.output().count(QStringLiteral("show requested")) == 2; }));
}

TEST(SingleInstance, TheLockAndSocketOfAKilledLauncherDoNotBlockAStart) {
    TempDir base;
    {
        Probe crashed(base.path());
        ASSERT_TRUE(crashed.printed(QStringLiteral("first")));
        // A kill gives the process no chance to tidy up, which is what makes the leftovers checked
        // below.
        crashed.kill();
    }
    // What a crash leaves: the lock file and, on Linux, the socket file.
    EXPECT_TRUE(base.exists("window.lock"));
#ifndef _WIN32
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(InstanceSocket::nameFor(base.path()))));
#endif
    Probe next(base.path());
    ASSERT_TRUE(next.printed(QStringLiteral("first"))) << next.output().toStdString();
    Probe later(base.path());
    ASSERT_TRUE(later.finished());
    // A later start that hands over shows that the one after the crash really listens, not just
    // that it printed "first".
    EXPECT_EQ(later.output(), QStringLiteral("handed\n"));
    EXPECT_TRUE(next.printed(QStringLiteral("show requested")));
}

TEST(SingleInstance, EachBaseFolderHasItsOwnWindow) {
    TempDir one;
    TempDir two;
    Probe first(one.path());
    ASSERT_TRUE(first.printed(QStringLiteral("first")));
    Probe other(two.path());
    EXPECT_TRUE(other.printed(QStringLiteral("first"))) << other.output().toStdString();
    EXPECT_NE(InstanceSocket::nameFor(one.path()), InstanceSocket::nameFor(two.path()));
}

// The launcher itself: a second start hands over and ends at once, the first keeps its window;
// after the first was killed, the next start takes its place.
TEST(SingleInstance, TheLauncherWindowStartsOnce) {
    TempDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The base folder: $XDG_DATA_HOME/TovikLauncher, on Windows %APPDATA%\\TovikLauncher.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path()));
    environment.insert(QStringLiteral("APPDATA"), QString::fromStdString(data.path()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Must be the same folder the launcher derives from the environment above, or the sends below
    // never reach it.
    const std::string name = InstanceSocket::nameFor(data.file("TovikLauncher"));
    const auto start = [&](QProcess& process) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TOVIK_LAUNCHER), {});
        ASSERT_TRUE(process.waitForStarted(30000));
    };
    QProcess first;
    start(first);
    // It answers once its window listens.
    ASSERT_TRUE(eventually([&] { return InstanceSocket::send(name, "show"); }));
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    QProcess third;
    start(third);
    // The first launcher has ended by now, so an answer can come from the third alone.
    EXPECT_TRUE(eventually([&] { return InstanceSocket::send(name, "show"); }));
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}

TEST(SingleInstance, NoOneListeningIsNoAnswer) {
    TempDir base;
    EXPECT_FALSE(InstanceSocket::send(InstanceSocket::nameFor(base.path()), "show"));
}

}  // namespace
