// Two launcher processes on one base folder: neither loses the other's state changes, and
// their flows take turns.
#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <future>

#include "common/sha256.h"
#include "models/catalog.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

// Upper bound for each single wait on a child process or on the other side of the handshake. A
// wait ends as soon as its event arrives, so the two minutes are spent only when something hangs.
constexpr int kGenerousMs = 120 * 1000;

// A launcher_probe child with this process's environment (and so its base folder).
class Probe {
public:
    explicit Probe(const QStringList& arguments) {
        _process.setProgram(QStringLiteral(LAUNCHER_PROBE));
        _process.setArguments(arguments);
        _process.start();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(_process.waitForStarted(kGenerousMs));
    }
    ~Probe() {
        // A failed ASSERT leaves the test body early with the child still running. Killing and
        // reaping it here ends it before the fixture's members are destroyed.
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(kGenerousMs);
        }
    }
    // Waits for a line on the standard output.
    bool printsLine(const QByteArray& line) {
        // Buffered lines are drained before blocking, since one read can deliver several lines and
        // the wait reports only new data. Lines that don't match are discarded, and each new chunk
        // of output restarts the timeout.
        for (;;) {
            while (_process.canReadLine()) {
                if (_process.readLine().trimmed() == line) return true;
            }
            if (!_process.waitForReadyRead(kGenerousMs)) return false;
        }
    }
    // The exit code, and the standard error for the failure message.
    int finish() {
        // A crash gives -1, so it can't pass for exit code 0. errors() stays empty until this has
        // run.
        EXPECT_TRUE(_process.waitForFinished(kGenerousMs));
        _errors = _process.readAllStandardError().toStdString();
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }
    const std::string& errors() const { return _errors; }

private:
    QProcess _process;
    std::string _errors;
};

class TwoLaunchersTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TestServer server;
    TempDir work;

    void SetUp() override { states.load(); }

    // The catalog entry of an application whose archive holds one file, served at /<id>.zip.
    std::string servedApp(const std::string& id) {
        const std::string archive = work.file(id + ".zip");
        // The archive must be closed before it is hashed below, so that the digest covers its
        // final bytes. For "one", one.zip holds one.txt with the text "one".
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip).file(id + ".txt", id).close();
        server.on("GET", "/" + id + ".zip", TestResponse::file(archive));
        const Json json = {
            {"id", id},
            {"name", id},
            {"latest", {{"version", "1"}}},
            {"asset",
             {{"name", id + ".zip"},
              {"downloadUrl", server.url("/" + id + ".zip")},
              {"sha256", Sha256::ofFile(archive)}}},
        };
        return json.dump();
    }
};

TEST_F(TwoLaunchersTest, ChangesOfTwoProcessesAreAllKept) {
    Probe first({"changes", "300", "first"});
    // Both children are started before either is waited for, so their changes can overlap. The
    // prefixes keep the keys distinct, first-0 to first-299 and second-0 to second-299, so a lost
    // change shows as a count below 600.
    Probe second({"changes", "300", "second"});
    ASSERT_EQ(first.finish(), 0) << first.errors();
    ASSERT_EQ(second.finish(), 0) << second.errors();

    const AppState state = states.load();
    EXPECT_EQ(state.installedApps.size(), 600u);
    for (const char* prefix : {"first-", "second-"}) {
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(state.installedApps.find(prefix + std::to_string(i))) << prefix << i;
        }
    }
}

TEST_F(TwoLaunchersTest, TwoInstallsAtOnceBothSucceedOneAfterTheOther) {
    const std::string one = servedApp("one");
    const std::string two = servedApp("two");
    // The first install's download waits until the second launcher says it is waiting.
    std::promise<void> firstDownloading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::string oneArchive = work.file("one.zip");
    server.on("GET", "/one.zip", [&, released](const TestRequest&) {
        firstDownloading.set_value();
        // The wait is bounded, and it also ends if the test returns early, because destroying the
        // unset promise makes the future ready.
        released.wait_for(std::chrono::milliseconds(kGenerousMs));
        return TestResponse::file(oneArchive);
    });

    Probe first({"install", QString::fromStdString(one)});
    ASSERT_EQ(firstDownloading.get_future().wait_for(std::chrono::milliseconds(kGenerousMs)),
              std::future_status::ready);
    Probe second({"install", QString::fromStdString(two)});
    // The result is checked only after the release, so a missing line still lets the first install
    // finish.
    const bool secondWaited = second.printsLine("waiting");
    release.set_value();
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(first.finish(), 0) << first.errors();
    EXPECT_EQ(second.finish(), 0) << second.errors();

    const AppState state = states.load();
    for (const std::string id : {"one", "two"}) {
        const InstalledAppEntry* entry = state.installedApps.find(id);
        ASSERT_TRUE(entry) << id;
        EXPECT_TRUE(entry->installed);
        // The whole tree is compared, so a stray extra file fails as well as a missing one.
        EXPECT_EQ(folderTree(entry->installDir),
                  (std::map<std::string, std::string>{{id + ".txt", id}}));
    }
}

}  // namespace
