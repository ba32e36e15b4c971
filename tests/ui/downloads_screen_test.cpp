/*
 * Runs the downloads screen against a real flow queue and a local test server that publishes a
 * small catalog. The fixture writes the server's address into the saved state, the screen fetches
 * the catalog from there, and installs run through RunningFlows on worker threads, whose results
 * reach the rows through the event loop. That is why most tests first settle the catalog fetch and
 * then poll with qWaitFor. Rows are looked up by the serial of their flow, which is read again
 * from active(), paused() or failures() once a flow has changed lists. Downloads that must still
 * be running when they are checked are slowed on the server side.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <fstream>
#include <functional>
#include <set>

#include "flows/flow_progress_view.h"
#include "flows/running_flows.h"
#include "screens/downloads_screen.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWait = 10000;

// An empty string means that no notice is up, or that it is not a label; qobject_cast passes a
// null pointer through.
QString noticeText() {
    auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
    return notice ? notice->text() : QString();
}

// Binary mode keeps the bytes as they are on disk, so that two reads can be compared exactly. A
// file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps a download running while a test looks at it: a body of 3 MiB makes 192 chunks of 16 KiB,
// which at 20 ms each take about 3.8 seconds.
void makeSlow(TestResponse& response) {
    response.chunkSize = 16 * 1024;
    response.chunkDelay = 20ms;
}

// Member order matters: the data folder is set up before anything that loads state, and the server
// and the folder for served files come before the catalog that is built on them. Destruction runs
// the other way, so the flows go first.
class DownloadsScreenTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    RunningFlows flows;

    void SetUp() override {
        // Long enough that a notice is still the current one when a test polls for its text.
        setLauncherNoticeDuration(60s);
        // Loads and copies the state, so that the server address is the one setting that changes.
        AppState state = states.load();
        states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    }

    // Runs before the members are destroyed. Flows are canceled and awaited first and the thread
    // pool is drained after them, so that no worker still uses the server or the data folder when
    // these go. The notice duration outlives the fixture and is set back for the tests that
    // follow.
    void TearDown() override {
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
        setLauncherNoticeDuration(3500ms);
    }

    std::unique_ptr<DownloadsScreen> makeScreen() {
        // As the shell makes it: the Home tab is selected at start.
        auto screen = std::make_unique<DownloadsScreen>(&flows);
        screen->setInputs(0);
        screen->resize(900, 700);
        // isVisible() is true only if the window itself is shown, so the visibility checks in the
        // tests depend on this.
        screen->show();
        return screen;
    }

    // The count is the total since the screen was made, not the number of further fetches: after a
    // first settle, the next fetch is awaited with 2. A timeout returns from this helper only; the
    // calling test goes on with the failure recorded.
    static void settle(DownloadsScreen& screen, int fetches = 1) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screen.finishedCatalogFetches() >= fetches; }, kWait));
    }

    // Installs directly through the service, without a flow, and has finished when it returns. The
    // id then counts as installed in this session, although the screen had no part in it.
    void install(const CatalogApp& app) { InstallService(states, std::nullopt).installApp(app); }
};

// Nothing here may run the event loop: the checks are about the moment between showing the screen
// and the arrival of its first state.
TEST_F(DownloadsScreenTest, ShowsNoRecentDownloadsBeforeAnythingIsLoaded) {
    auto screen = makeScreen();
    EXPECT_FALSE(screen->loadedState().has_value());
    EXPECT_EQ(screen->emptyLabel()->text(), "No recent downloads.");
    EXPECT_TRUE(screen->emptyLabel()->isVisible());
    EXPECT_TRUE(screen->sessionTitles().isEmpty());
}

// How the server answers the catalog request: with the list, with 503, or with 401 to a request
// that carries a saved token.
enum class CatalogAnswer { Names, Down, TokenRefused };

struct SessionCase {
    // Serves as the test's suffix and as the prefix of its app ids, so it must be unique and hold
    // only letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    CatalogAnswer answer;
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the struct as raw bytes.
void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

// The base fixture is already a ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DownloadsSessionTest : public DownloadsScreenTest,
                             public ::testing::WithParamInterface<SessionCase> {};

// This run's ids come from the install service, repeats and all; each shows once, in the place
// of its first install.
TEST_P(DownloadsSessionTest, ShowsEachIdOfThisRunOnce) {
    const SessionCase& c = GetParam();
    // Ids of their own: the list is the whole process's.
    const std::string a = std::string(c.name) + "-a";
    const std::string b = std::string(c.name) + "-b";
    const std::string gone = std::string(c.name) + "-gone";
    // The installs run a, b, a, gone, b: five entries, from which the screen must make the three
    // rows a, b, gone. The second a and the second b must neither add a row nor move the first
    // one. The app called gone is installed while it is still published and withdrawn afterwards,
    // so its id is known to the session but not to the catalog.
    install(catalog.publish(a, "Alpha", "1.0"));
    install(catalog.publish(b, "", "1.0"));
    install(catalog.app(a));
    install(catalog.publish(gone, "Gone", "1.0"));
    install(catalog.app(b));
    catalog.withdraw(gone);

    // The refusal must be in place before the screen is made, as its first fetch is the one that
    // settle waits for.
    if (c.answer == CatalogAnswer::Down) catalog.refuseCatalog(503);
    if (c.answer == CatalogAnswer::TokenRefused) {
        catalog.refuseCatalog(401);
        AppState state = states.load();
        StateAuth auth;
        auth.jwt = "refused-token";
        auth.role = "Developer";
        // The empty first argument keeps the settings, and with them the server address that the
        // fixture saved.
        states.save(state.copyWith(std::nullopt, auth));
    }
    // Taken after the token is saved and before the screen exists, so that a write by the screen
    // would show as a difference.
    const std::string stateBefore = readFile(appData.stateFile());

    auto screen = makeScreen();
    settle(*screen);
    const QStringList titles = screen->sessionTitles();
    ASSERT_GE(titles.size(), 3);
    // Earlier cases in the same process leave their ids at the front. If all three cases run in
    // one process, the last finds at least nine titles and looks at the final three.
    const QStringList ours = titles.mid(titles.size() - 3);
    if (c.answer == CatalogAnswer::Names) {
        // An empty catalog name stays empty; an id the catalog no longer lists shows as itself.
        EXPECT_EQ(ours, (QStringList{"Alpha", "", QString::fromStdString(gone)}));
    } else {
        // Without a catalog there are no names to show, so the ids take their place, even for the
        // app with the empty name.
        EXPECT_EQ(ours, (QStringList{QString::fromStdString(a), QString::fromStdString(b),
                                     QString::fromStdString(gone)}));
    }
    const std::vector<std::string> sessionIds = InstallService::sessionUpdatedIds();
    // The set drops the repeats. For the first case alone that is five entries and three ids, so
    // three titles.
    const std::set<std::string> uniqueIds(sessionIds.begin(), sessionIds.end());
    EXPECT_EQ(titles.size(), static_cast<qsizetype>(uniqueIds.size()));
    const QList<QLabel*> subtitles = screen->findChildren<QLabel*>("rowSubtitle");
    // One subtitle for each title also proves that no row was built without its second line.
    ASSERT_EQ(subtitles.size(), titles.size());
    for (const QLabel* subtitle : subtitles) {
        EXPECT_EQ(subtitle->text(), "Installed/Updated this session");
    }
    EXPECT_FALSE(screen->emptyLabel()->isVisible());

    if (c.answer == CatalogAnswer::TokenRefused) {
        // Nothing said, nothing changed: dropping the token is the Catalog screen's work.
        EXPECT_EQ(noticeText(), "");
        EXPECT_EQ(readFile(appData.stateFile()), stateBefore);
        EXPECT_EQ(states.load().auth.jwt, std::optional<std::string>("refused-token"));
        const auto requests = server.requests();
        // back() on an empty list would be undefined, so the test stops here if nothing was
        // requested.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().header("Authorization"), "Bearer refused-token");
    }
}

// The last argument turns the case name into the test's suffix, for example
// Catalogs/DownloadsSessionTest.ShowsEachIdOfThisRunOnce/refused.
INSTANTIATE_TEST_SUITE_P(Catalogs, DownloadsSessionTest,
                         ::testing::Values(SessionCase{"names", CatalogAnswer::Names},
                                           SessionCase{"down", CatalogAnswer::Down},
                                           SessionCase{"refused", CatalogAnswer::TokenRefused}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadsScreenTest, SelectingTheTabLoadsAgainAndNothingElseDoes) {
    auto screen = makeScreen();
    settle(*screen);
    // Neither the value it already has nor another tab may start a fetch.
    screen->setInputs(0);
    screen->setInputs(3);
    // There is no condition to wait for when nothing should happen, so the event loop runs for a
    // fixed time, in which an unwanted fetch could show up.
    QTest::qWait(200);
    EXPECT_EQ(screen->finishedCatalogFetches(), 1);
    screen->setInputs(2);  // the Downloads tab selected
    settle(*screen, 2);
    screen->setInputs(2);  // and pressed again while shown
    QTest::qWait(200);
    EXPECT_EQ(screen->finishedCatalogFetches(), 2);
    // Counted by the server as well, so a request that the screen did not count would be noticed.
    EXPECT_EQ(catalog.catalogRequests(), 2);
}

TEST_F(DownloadsScreenTest, ShowsRunningFlowsWithProgressAndRetriesAFailedOne) {
    const CatalogApp broken = catalog.publish("retry-broken", "Broken", "1.0");
    // Replaces the whole answer to the archive request; the catalog entry itself stays intact, so
    // the flow starts normally and fails while downloading.
    catalog.shapeDownload("retry-broken", [](TestResponse& response) {
        response = TestResponse::text(500, "no");
        // Tried again at once: the last failure shows without backoff.
        response.headers.emplace_back("Retry-After", "0");
    });
    const CatalogApp slow = catalog.publish("retry-slow", "Slow", "1.0", {}, 3 * 1024 * 1024);
    catalog.shapeDownload("retry-slow", makeSlow);
    auto screen = makeScreen();
    settle(*screen);

    flows.install(broken, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.failures().size() == 1; }, kWait));
    const quint64 failedSerial = flows.failures()[0].serial;
    QWidget* failed = screen->failedRow(failedSerial);
    ASSERT_TRUE(failed);
    QStringList failedTexts;
    for (QLabel* label : failed->findChildren<QLabel*>()) failedTexts << label->text();
    EXPECT_TRUE(failedTexts.contains("Broken"));
    EXPECT_TRUE(failedTexts.contains("Download failed: 500"));
    ASSERT_TRUE(screen->retryButton(failedSerial));
    EXPECT_EQ(screen->retryButton(failedSerial)->text(), "Retry");
    EXPECT_TRUE(screen->retryButton(failedSerial)->isVisible());

    flows.install(slow, std::nullopt);
    // A flow is listed as active as soon as install() returns, so its serial can be read without
    // waiting.
    ASSERT_EQ(flows.active().size(), 1);
    const quint64 slowSerial = flows.active()[0].serial;
    QWidget* running = screen->activeRow(slowSerial);
    ASSERT_TRUE(running);
    auto* progress = running->findChild<FlowProgressView*>();
    ASSERT_TRUE(progress);
    // All three must hold in the same poll: the phase has changed, bytes have arrived, and the
    // total is known. The archive is slightly over 3 MiB or equal to it, so its size is matched
    // only up to the decimal point.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return progress->phaseLabel()->text() == "Downloading" &&
                   progress->bar()->value() > 0 &&
                   progress->figuresLabel()->text().contains(" of 3.");
        },
        kWait))
        << progress->figuresLabel()->text().toStdString();
    EXPECT_TRUE(progress->figuresLabel()->text().contains(" %"));

    // The retry waits for the slow install, then runs.
    catalog.shapeDownload("retry-broken", nullptr);
    screen->retryButton(failedSerial)->click();
    // The failed row goes within the click itself, before the event loop runs again.
    EXPECT_FALSE(screen->failedRow(failedSerial));
    // The retry joins the end of the queue: index 0 is still the slow install, index 1 the retry.
    ASSERT_EQ(flows.active().size(), 2);
    const quint64 retrySerial = flows.active()[1].serial;
    ASSERT_TRUE(screen->activeRow(retrySerial));
    auto* waiting = screen->activeRow(retrySerial)->findChild<FlowProgressView*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return waiting->phaseLabel()->text() == "Waiting for another install…"; }, kWait))
        << waiting->phaseLabel()->text().toStdString();

    // Canceling the slow install gives the turn to the waiting retry, whose notice then proves
    // that it ran to its end.
    progress->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Installed: Broken"; }, kWait));
    EXPECT_TRUE(flows.failures().isEmpty());  // a canceled flow is no failure
    EXPECT_FALSE(screen->activeRow(slowSerial));
    EXPECT_FALSE(screen->activeRow(retrySerial));
    ASSERT_FALSE(screen->sessionTitles().isEmpty());
    // Session titles are in the order of first installs, so the app just installed is the last
    // one.
    EXPECT_EQ(screen->sessionTitles().back(), "Broken");
}

// The empty text is for an empty screen only: not while a download runs, nor beside a failure.
TEST_F(DownloadsScreenTest, TheEmptyTextShowsOnlyWhenNothingIsListed) {
    const CatalogApp slow = catalog.publish("slow", "Slow", "1.0", {}, 3 * 1024 * 1024);
    catalog.shapeDownload("slow", makeSlow);
    auto screen = makeScreen();
    settle(*screen);
    // Holds only if nothing was installed earlier in this process, since the session list outlives
    // the fixture.
    ASSERT_TRUE(screen->emptyLabel()->isVisible());
    flows.install(slow, std::nullopt);
    ASSERT_EQ(flows.active().size(), 1);
    EXPECT_TRUE(screen->activeRow(flows.active()[0].serial)->isVisible());
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
    flows.cancelAll();
    // A canceled flow leaves neither a failed row nor a session title, so the screen is empty
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_TRUE(screen->emptyLabel()->isVisible());
}

// shape alters the answer to the archive request, and nextStep is the advice expected for the
// error that results.
struct NextStepCase {
    const char* name;
    std::function<void(TestResponse&)> shape;
    const char* nextStep;
};

void PrintTo(const NextStepCase& c, std::ostream* out) { *out << c.name; }

class DownloadsNextStepTest : public DownloadsScreenTest,
                              public ::testing::WithParamInterface<NextStepCase> {};

// A failed row says, under the error, what the user can do about it.
TEST_P(DownloadsNextStepTest, AFailedRowSaysWhatToDoNext) {
    const CatalogApp app = catalog.publish("app", "App", "1.0");
    catalog.shapeDownload("app", GetParam().shape);
    auto screen = makeScreen();
    settle(*screen);
    flows.install(app, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.failures().size() == 1; }, kWait));
    QWidget* row = screen->failedRow(flows.failures()[0].serial);
    ASSERT_TRUE(row);
    auto* nextStep = row->findChild<QLabel*>("flowNextStep");
    // If the advice is missing, the failure message shows which error the flow really ended with.
    ASSERT_TRUE(nextStep) << flows.failures()[0].error.toStdString();
    EXPECT_EQ(nextStep->text(), GetParam().nextStep);
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
}

// The two cases fail at different stages: Refused by its status code, Damaged only after a
// successful answer, when the digest of the received bytes does not match the catalog's.
INSTANTIATE_TEST_SUITE_P(
    Errors, DownloadsNextStepTest,
    ::testing::Values(NextStepCase{"Refused",
                                   [](TestResponse& response) {
                                       response = TestResponse::text(401, "no");
                                   },
                                   "Log in to download this app"},
                      NextStepCase{"Damaged",
                                   [](TestResponse& response) {
                                       // Other bytes than the catalog's digest names.
                                       response = TestResponse::text(
                                           200, "not the published archive", "application/zip");
                                   },
                                   "The download was damaged or changed on the server; try again"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pause, resume and the queue ----------------------------------------------------------------

QPushButton* visibleButton(DownloadsScreen& screen, quint64 serial, const char* name) {
    // Null stands for a button that does not exist as well as for a hidden one, so a single check
    // covers both. It works for running, waiting and paused rows. Pause and Resume share the
    // object name pauseButton, so only the text tells them apart.
    QPushButton* button = screen.rowButton(serial, QString::fromLatin1(name));
    return button && button->isVisible() ? button : nullptr;
}

// Each download has "Pause"; Pause all pauses the running one and the one waiting behind it, and
// the paused rows say how far they came and offer "Resume", as does Resume all.
TEST_F(DownloadsScreenTest, PauseAllAndResumeFromTheRows) {
    const CatalogApp slow = catalog.publish("pause-slow", "Slow", "1.0", {}, 3 * 1024 * 1024);
    catalog.shapeDownload("pause-slow", makeSlow);
    // Small and not slowed; it has to wait for its turn behind the slow one.
    const CatalogApp next = catalog.publish("pause-next", "Next", "1.0");
    auto screen = makeScreen();
    settle(*screen);
    EXPECT_FALSE(screen->pauseAllButton()->isVisible());

    flows.install(slow, std::nullopt);
    flows.install(next, std::nullopt);
    const quint64 slowSerial = flows.active()[0].serial;
    const quint64 nextSerial = flows.active()[1].serial;
    auto* progress = screen->activeRow(slowSerial)->findChild<FlowProgressView*>();
    // Pausing only after some bytes have arrived gives the paused row a progress to report.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return progress->phaseLabel()->text() == "Downloading" && progress->bar()->value() > 0;
        },
        kWait));
    QPushButton* pause = visibleButton(*screen, slowSerial, "pauseButton");
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(pause->accessibleDescription(), "Slow");
    ASSERT_TRUE(visibleButton(*screen, nextSerial, "pauseButton"));
    ASSERT_TRUE(screen->pauseAllButton()->isVisible());
    EXPECT_EQ(screen->pauseAllButton()->text(), "Pause all");

    screen->pauseAllButton()->click();
    // Pausing takes effect later than the click, because the running download has to stop first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.paused().size() == 2; }, kWait));
    EXPECT_FALSE(screen->activeRow(slowSerial));
    EXPECT_FALSE(screen->pauseAllButton()->isVisible());
    ASSERT_TRUE(screen->resumeAllButton()->isVisible());
    EXPECT_EQ(screen->resumeAllButton()->text(), "Resume all");
    // Read from the paused list, not carried over from the running row; the slow app comes first
    // there too.
    const quint64 pausedSlow = flows.paused()[0].serial;
    QWidget* row = screen->pausedRow(pausedSlow);
    ASSERT_TRUE(row);
    auto* paused = row->findChild<FlowProgressView*>();
    EXPECT_TRUE(paused->phaseLabel()->text().startsWith(QStringLiteral("Paused – ")))
        << paused->phaseLabel()->text().toStdString();
    // The archive's size as the server sent it (the program inside differs between builds).
    ASSERT_TRUE(flows.paused()[0].progress.total.has_value());
    EXPECT_TRUE(paused->phaseLabel()->text().endsWith(
        QStringLiteral(" of ") + formatBytes(*flows.paused()[0].progress.total)))
        << paused->phaseLabel()->text().toStdString();
    QPushButton* resume = visibleButton(*screen, pausedSlow, "pauseButton");
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->text(), "Resume");
    EXPECT_EQ(resume->accessibleDescription(), "Slow");

    resume->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.activeFor("pause-slow").has_value(); }, kWait));
    EXPECT_FALSE(screen->pausedRow(pausedSlow));
    // Resume acts on its own row only: of the two paused downloads, the other is still there for
    // Resume all.
    EXPECT_EQ(flows.paused().size(), 1);
    // Archive requests made from here on are answered at full speed.
    catalog.shapeDownload("pause-slow", nullptr);
    screen->resumeAllButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.hasActive(); }, kWait));
    EXPECT_TRUE(flows.paused().isEmpty());
    EXPECT_TRUE(flows.failures().isEmpty());
    EXPECT_FALSE(screen->resumeAllButton()->isVisible());
    // Read with a new service, so the result comes from what the installs saved and not from the
    // fixture's object.
    EXPECT_TRUE(StateService().load().installedApps.find("pause-slow")->installed);
    EXPECT_TRUE(StateService().load().installedApps.find("pause-next")->installed);
}

// A row moves between the running and the paused list as it pauses and resumes: the focus
// follows it to its Resume and back to its Pause, so the keyboard can go on.
TEST_F(DownloadsScreenTest, TheFocusFollowsARowThatPausesAndResumes) {
    const CatalogApp slow = catalog.publish("focus-slow", "Slow", "1.0", {}, 3 * 1024 * 1024);
    catalog.shapeDownload("focus-slow", makeSlow);
    auto screen = makeScreen();
    // QApplication::focusWidget() reports a widget only in the active window, so the focus checks
    // below need this.
    screen->activateWindow();
    settle(*screen);
    flows.install(slow, std::nullopt);
    const quint64 serial = flows.active()[0].serial;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleButton(*screen, serial, "pauseButton"); }, kWait));
    QPushButton* pause = visibleButton(*screen, serial, "pauseButton");
    pause->setFocus();
    // Space presses a focused button, so the row is paused by keyboard alone, without a mouse
    // click that could move the focus.
    QTest::keyClick(pause, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.paused().size() == 1; }, kWait));
    QPushButton* resume = visibleButton(*screen, flows.paused()[0].serial, "pauseButton");
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->text(), "Resume");
    EXPECT_EQ(QApplication::focusWidget(), resume);

    catalog.shapeDownload("focus-slow", makeSlow);
    QTest::keyClick(resume, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.activeFor("focus-slow").has_value(); }, kWait));
    // The object name alone could belong to another row, so the focused button must also lie
    // inside the row of the running flow. The condition reads active()[0] and therefore needs the
    // download to be still running, which the slowed answer provides.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && focused->objectName() == "pauseButton" && focused->isVisible() &&
                   screen->activeRow(flows.active()[0].serial)->isAncestorOf(focused);
        },
        kWait));
}

// Waiting rows carry "Move up", "Move down" and "Start next"; Ctrl+Up and Ctrl+Down move the
// row that holds the focus. The running row has none of them.
TEST_F(DownloadsScreenTest, WaitingRowsMoveWithTheirButtonsAndKeys) {
    const CatalogApp slow = catalog.publish("queue-slow", "Slow", "1.0", {}, 3 * 1024 * 1024);
    catalog.shapeDownload("queue-slow", makeSlow);
    const CatalogApp b = catalog.publish("queue-b", "B", "1.0");
    const CatalogApp c = catalog.publish("queue-c", "C", "1.0");
    auto screen = makeScreen();
    settle(*screen);
    screen->activateWindow();
    // Focus and key presses depend on an active window, and activation is up to the window system,
    // so it is awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    for (const CatalogApp& app : {slow, b, c}) flows.install(app, std::nullopt);
    const quint64 slowSerial = flows.active()[0].serial;
    const quint64 bSerial = flows.active()[1].serial;
    const quint64 cSerial = flows.active()[2].serial;
    // The ids in queue order, with the running flow in front.
    const auto order = [&] {
        QStringList ids;
        for (const FlowRecord& record : flows.active()) ids << record.appId;
        return ids;
    };
    // The row's place in the list of running and waiting rows.
    const auto rowIndex = [&](quint64 serial) {
        QWidget* row = screen->activeRow(serial);
        for (QLayout* box : row->parentWidget()->layout()->findChildren<QLayout*>()) {
            if (box->indexOf(row) >= 0) return box->indexOf(row);
        }
        return -1;
    };

    // The first flow takes its turn on a worker thread: until then all three wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleButton(*screen, slowSerial, "moveUpButton"); },
                                kWait));
    QPushButton* bUp = visibleButton(*screen, bSerial, "moveUpButton");
    QPushButton* bDown = visibleButton(*screen, bSerial, "moveDownButton");
    ASSERT_TRUE(bUp && bDown);
    EXPECT_EQ(bUp->accessibleName(), "Move up");
    EXPECT_EQ(bDown->accessibleName(), "Move down");
    EXPECT_EQ(bDown->accessibleDescription(), "B");
    // The running row is above it, but it does not count as a place in the queue.
    EXPECT_FALSE(bUp->isEnabled());  // first in the queue
    EXPECT_TRUE(bDown->isEnabled());
    // B is already next and C already last, so these two buttons would change nothing.
    EXPECT_FALSE(visibleButton(*screen, bSerial, "startNextButton")->isEnabled());
    EXPECT_FALSE(visibleButton(*screen, cSerial, "moveDownButton")->isEnabled());

    // From slow, B, C to slow, C, B. The pointers to B's buttons are used again afterwards, so a
    // move must keep the row's widgets and only update their state.
    bDown->click();
    EXPECT_EQ(order(), QStringList({"queue-slow", "queue-c", "queue-b"}));
    EXPECT_LT(rowIndex(cSerial), rowIndex(bSerial));
    EXPECT_TRUE(bUp->isEnabled());
    EXPECT_FALSE(bDown->isEnabled());

    // The keys, from a button of the row.
    bUp->setFocus();
    QTest::keyClick(bUp, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(order(), QStringList({"queue-slow", "queue-b", "queue-c"}));
    EXPECT_LT(rowIndex(bSerial), rowIndex(cSerial));
    // The keys work from other buttons of the row as well. The same button serves for up and then
    // down, which shows that the row keeps its buttons while it moves.
    QPushButton* cPause = visibleButton(*screen, cSerial, "pauseButton");
    ASSERT_TRUE(cPause);
    cPause->setFocus();
    QTest::keyClick(cPause, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(order(), QStringList({"queue-slow", "queue-c", "queue-b"}));
    QTest::keyClick(cPause, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(order(), QStringList({"queue-slow", "queue-b", "queue-c"}));

    // C goes from last place to the front of the waiting rows, but not past the download that is
    // already running.
    visibleButton(*screen, cSerial, "startNextButton")->click();
    EXPECT_EQ(order(), QStringList({"queue-slow", "queue-c", "queue-b"}));
    EXPECT_LT(rowIndex(cSerial), rowIndex(bSerial));
}

}  // namespace
