/*
 * Checks how UpdateChecker compares the installed apps with a catalog served locally, when it
 * announces a new version, and when it installs one by itself. The fixture saves the server's
 * address in the settings, and tests then install an old version, publish a newer one and run a
 * check to its end through checkAndWait. Results come back through the checker's count and
 * signals, the shared RunningFlows and the saved state. On systems other than Windows, a real
 * child process stands for an app in use, which automatic updates must leave alone.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "flows/running_flows.h"
#include "flows/update_checker.h"
#include "os/running_programs.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

// Milliseconds. This is only an upper bound, since a wait ends as soon as its condition holds.
constexpr int kWait = 20000;

class UpdateCheckerTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    RunningFlows flows;

    void SetUp() override {
        AppState state = states.load();
        // The checker is handed only the flows, so the address has to be in the saved settings
        // before a test starts a check.
        states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    }

    void TearDown() override {
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
    }

    void install(const CatalogApp& app) { InstallService(states, std::nullopt).installApp(app); }

    std::string installedVersion(const std::string& id) {
        // The state is kept in a local because the entry found points into it. An app that is not
        // installed gives an empty string.
        const AppState state = states.load();
        const InstalledAppEntry* entry = state.installedApps.find(id);
        return entry ? entry->version : std::string();
    }

    static void checkAndWait(UpdateChecker& checker) {
        // Read before the check starts, so that even a check that ends quickly raises the number
        // above it. A timeout returns from this helper only, and the calling test goes on.
        const int before = checker.finishedChecks();
        checker.checkNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return checker.finishedChecks() > before; }, kWait));
    }
};

// The publisher releases a new version while the launcher runs: the next check counts it and
// tells it once.
TEST_F(UpdateCheckerTest, FindsAVersionPublishedWhileTheLauncherRuns) {
    install(catalog.publish("alpha", "Alpha", "1.0"));
    install(catalog.publish("beta", "Beta", "1.0"));
    catalog.publish("gamma", "Gamma", "1.0");  // not installed: never an update
    UpdateChecker checker(&flows);
    QSignalSpy told(&checker, &UpdateChecker::newUpdatesFound);
    checkAndWait(checker);
    EXPECT_EQ(checker.count(), 0);
    EXPECT_EQ(told.count(), 0);

    catalog.publish("beta", "Beta", "1.1");
    catalog.publish("gamma", "Gamma", "2.0");
    checkAndWait(checker);
    ASSERT_EQ(checker.count(), 1);
    EXPECT_EQ(checker.updates()[0].app.id, "beta");
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told[0][0].toStringList(), QStringList({"Beta"}));

    // Known now: counted again, not told again; a further version is news again.
    checkAndWait(checker);
    EXPECT_EQ(checker.count(), 1);
    EXPECT_EQ(told.count(), 1);
    catalog.publish("beta", "Beta", "1.2");
    catalog.publish("alpha", "Alpha", "0.9");  // another version, a lower one too
    checkAndWait(checker);
    EXPECT_EQ(checker.count(), 2);
    ASSERT_EQ(told.count(), 2);
    // Both are news here: alpha now differs from its installed 1.0, and beta moved on from the 1.1
    // already told. One signal carries both names.
    EXPECT_EQ(told[1][0].toStringList(), QStringList({"Alpha", "Beta"}));
    // Nothing was installed: checks only look.
    EXPECT_EQ(installedVersion("beta"), "1.0");
    EXPECT_FALSE(flows.hasActive());
}

TEST_F(UpdateCheckerTest, AFailedCheckKeepsTheLastCountAndTheNextOneWorksAgain) {
    install(catalog.publish("alpha", "Alpha", "1.0"));
    catalog.publish("alpha", "Alpha", "2.0");
    UpdateChecker checker(&flows);
    checkAndWait(checker);
    ASSERT_EQ(checker.count(), 1);
    // A refused check still counts as finished, or checkAndWait would time out below. Passing 0
    // later ends the refusal.
    catalog.refuseCatalog(503);
    checkAndWait(checker);
    EXPECT_EQ(checker.count(), 1);
    catalog.refuseCatalog(0);
    checkAndWait(checker);
    EXPECT_EQ(checker.count(), 1);
}

TEST_F(UpdateCheckerTest, ACountFollowsAnUpdateWithoutFetching) {
    install(catalog.publish("alpha", "Alpha", "1.0"));
    const CatalogApp next = catalog.publish("alpha", "Alpha", "2.0");
    UpdateChecker checker(&flows);
    checkAndWait(checker);
    ASSERT_EQ(checker.count(), 1);
    install(next);
    // Taken after the check and the install, so that any later difference could come only from the
    // recount.
    const int requests = catalog.catalogRequests();
    QSignalSpy changed(&checker, &UpdateChecker::updatesChanged);
    checker.recount();
    // QSignalSpy::wait sees only signals that arrive while it waits, so recount has to report
    // through the event loop and not before it returns.
    ASSERT_TRUE(changed.wait(kWait));
    EXPECT_EQ(changed[0][0].toInt(), 0);
    EXPECT_EQ(checker.count(), 0);
    EXPECT_EQ(catalog.catalogRequests(), requests);
}

TEST_F(UpdateCheckerTest, ZeroHoursMeansNoChecks) {
    UpdateChecker checker(&flows);
    checker.setIntervalHours(0);
    QTest::qWait(200);
    EXPECT_EQ(checker.finishedChecks(), 0);
    EXPECT_EQ(catalog.catalogRequests(), 0);
    checker.setInterval(50ms);  // a start checks at once, then at each interval
    // Three checks are the one at the start and at least two from the 50 ms timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.finishedChecks() >= 3; }, kWait));
    checker.setIntervalHours(0);
    QTest::qWait(100);  // a check under way may still end
    const int stopped = checker.finishedChecks();
    // Six of the former 50 ms intervals, so a timer still running would show in the count.
    QTest::qWait(300);
    EXPECT_EQ(checker.finishedChecks(), stopped);
}

#ifndef _WIN32
// A copy of `sleep` started from inside `folder`, ended with the object.
class ProgramInFolder {
public:
    explicit ProgramInFolder(const std::string& folder) {
        const std::string program = folder + "/bin/sleeper";
        std::filesystem::create_directories(folder + "/bin");
        // A copy is needed because the kernel reports the file that was executed: running
        // /bin/sleep itself would not count as running from the folder.
        std::filesystem::copy_file("/bin/sleep", program,
                                   std::filesystem::copy_options::overwrite_existing);
        _pid = fork();
        if (_pid == 0) {
            execl(program.c_str(), "sleeper", "60", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and buffered output that
            // the child inherited from the test process.
            _exit(127);
        }
        // Running once the kernel names the copy as its program.
        const std::string exe = "/proc/" + std::to_string(_pid) + "/exe";
        // Between fork and exec the link still names the test's own program, hence the polling.
        // With the error code overload a link that cannot be read gives an empty path, which
        // counts as not yet started, instead of throwing.
        started = QTest::qWaitFor(
            [&] { return std::filesystem::read_symlink(exe, _error) == program; }, 5000);
    }
    ~ProgramInFolder() { stop(); }
    bool started = false;
    void stop() {
        // Makes a second call harmless, as when the destructor follows an explicit stop. It also
        // covers a failed fork: kill with -1 would signal every process the user may signal.
        if (_pid <= 0) return;
        kill(_pid, SIGKILL);
        // Reaps the child, so that the process is gone when stop returns and callers can test for
        // its absence at once.
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    std::error_code _error;
};

TEST(RunningProgramsTest, FindsAProgramRunningFromAFolderAndOnlyThere) {
    TempDir dir;
    ProgramInFolder running(dir.file("apps/tool"));
    ASSERT_TRUE(running.started);
    // The folder has to exist, so that the answer for it below rests on comparing names and not on
    // a missing path.
    std::filesystem::create_directories(dir.file("apps/to"));
    EXPECT_TRUE(running_programs::anyRunsFrom(dir.file("apps/tool")));
    EXPECT_TRUE(running_programs::anyRunsFrom(dir.file("apps/tool/")));
    EXPECT_TRUE(running_programs::anyRunsFrom(dir.file("apps")));
    // A name that begins like the folder's is another folder.
    EXPECT_FALSE(running_programs::anyRunsFrom(dir.file("apps/to")));
    // The program lies in apps/tool/bin, so a sibling folder below the same app does not match.
    EXPECT_FALSE(running_programs::anyRunsFrom(dir.file("apps/tool/share")));
    EXPECT_FALSE(running_programs::anyRunsFrom(dir.file("missing")));
    running.stop();
    EXPECT_FALSE(running_programs::anyRunsFrom(dir.file("apps/tool")));
}

// Automatic updates update what they can and leave a running app alone.
TEST_F(UpdateCheckerTest, InstallsAutomaticallyOnlyAppsThatAreNotRunning) {
    install(catalog.publish("idle", "Idle", "1.0"));
    install(catalog.publish("busy", "Busy", "1.0"));
    catalog.publish("idle", "Idle", "2.0");
    catalog.publish("busy", "Busy", "2.0");
    ProgramInFolder busy(states.load().installedApps.find("busy")->installDir);
    ASSERT_TRUE(busy.started);

    UpdateChecker checker(&flows);
    checker.setInstallAutomatically(true);
    checkAndWait(checker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedVersion("idle") == "2.0"; }, kWait));
    // The version of "busy" proves something only when no flow is left that could still change it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_EQ(installedVersion("busy"), "1.0");
    // The count falls from 2 to 1 some time after the flow has ended, so it is waited for and not
    // read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.count() == 1; }, kWait));

    // Once the app has ended, the next check updates it.
    busy.stop();
    checkAndWait(checker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installedVersion("busy") == "2.0"; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.count() == 0; }, kWait));
}
#endif

// A failed automatic update is not tried again and again: the user retries it.
TEST_F(UpdateCheckerTest, AFailedAutomaticUpdateIsTriedOnceInARun) {
    install(catalog.publish("alpha", "Alpha", "1.0"));
    catalog.publish("alpha", "Alpha", "2.0");
    catalog.shapeDownload(
        "alpha", [](TestResponse& response) { response = TestResponse::text(404, "gone"); });
    UpdateChecker checker(&flows);
    checker.setInstallAutomatically(true);
    checkAndWait(checker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.failures().size() == 1; }, kWait));
    // Leaves time for an unwanted retry to start; the pause after the second check does the same.
    // That check still finds 2.0 on offer, yet the failures must stay at one.
    QTest::qWait(300);
    checkAndWait(checker);
    QTest::qWait(300);
    EXPECT_FALSE(flows.hasActive());
    EXPECT_EQ(flows.failures().size(), 1);
    EXPECT_EQ(installedVersion("alpha"), "1.0");
}

}  // namespace
