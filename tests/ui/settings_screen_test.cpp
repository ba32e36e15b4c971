/*
 * Drives the Settings screen through its own widgets against a local HTTP server, a state file in
 * a test folder and packages built on the spot. The usual order is writeState(), the serve
 * functions, makeScreen() and settle(), because the screen starts loading and checking on its own
 * once it is made. The update tests then check, confirm and follow the download up to the
 * hand-over, where a counter stands in for ending the process. Results arrive through the event
 * loop, so the tests wait with qWaitFor instead of blocking. The last test runs a separate
 * launcher process that really exits and gets replaced.
 */
#include "screens/settings/settings_screen.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "common/sha256.h"
#include "errors.h"
#include "flows/running_flows.h"
#include "net/api_defaults.h"
#include "os/launcher_lock.h"
#include "screens/settings/self_update_progress_view.h"
#include "screens/settings/update_confirmation.h"
#include "services/flow_turn.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/test_update_key.h"
#include "support/test_updaters.h"
#include "support/update_run_folder.h"
#include "theme/launcher_theme.h"

namespace {

using namespace std::chrono_literals;

// Upper limit in milliseconds for waits on the screen. It is shorter than the notice duration set
// in SetUp, so a notice that appeared during a wait is still there to be read.
constexpr int kWaitMs = 10000;
const std::string kUpdatePath = "/api/v1/client/update";

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Bytes that stay large in a ZIP file.
std::string randomBytes(std::size_t size) {
    // A fixed seed gives the same bytes in each run. The unsigned product wraps around by
    // definition, and the top byte is taken because the low bits of such a generator repeat
    // quickly. Since the bytes hardly compress, the download keeps its size: 1536 KiB in chunks of
    // 16 KiB are 96 chunks, which at 10 ms each take about a second.
    std::string bytes(size, '\0');
    std::uint32_t seed = 12345;
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// Waits for a file that another process writes. It sleeps without running the event loop, so it
// suits files of the updater but not results that the screen has yet to deliver. After 60 seconds
// it gives up with false.
bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads the notice by its accessible name. An empty text means that no notice is shown, which the
// tests use as an expected value too.
QString noticeText() {
    QWidget* notice = currentLauncherNotice();
    return notice ? notice->accessibleName() : QString();
}

// The notice carries its colour as a dynamic property. Without a notice this returns an invalid
// QColor, which equals none of the theme's colours.
QColor noticeBackground() {
    QWidget* notice = currentLauncherNotice();
    return notice ? notice->property("noticeBackground").value<QColor>() : QColor();
}

// Asks the accessibility interface, as a screen reader does, so a name that Qt derives from a
// button's text counts as well as one set by hand.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Compares whole paths, so a request to "/before-load/api/v1/client/update" is not counted as one
// to "/api/v1/client/update". The tests rely on this to tell which base URL was asked.
int countOf(const TestServer& server, const std::string& path) {
    int count = 0;
    for (const TestRequest& request : server.requests()) count += request.path == path;
    return count;
}

// Holds the server, the folders and the counters that a screen works with. A test's screen is a
// local of the test body, so it is gone before TearDown runs and before these members are
// destroyed.
class SettingsScreenTest : public testing::Test {
protected:
    void SetUp() override {
        showLauncherSnackBar(nullptr, {});  // no notice left from an earlier test
        // Long enough that a notice cannot fade between the moment a test waits for it and the
        // moment it reads the text and colour.
        setLauncherNoticeDuration(30s);
    }

    // Notice, notice duration and launcher lock belong to the process and not to the fixture, so
    // they are put back here for the next test.
    void TearDown() override {
        showLauncherSnackBar(nullptr, {});
        setLauncherNoticeDuration(3500ms);
        launcher_lock::release();
    }

    // Writes the state file by hand, so that a test can store values the launcher itself would not
    // write. The values go into the JSON unescaped: a caller must pass text that is valid inside a
    // JSON string. Call it before makeScreen(), which starts the load.
    void writeState(const std::string& apiBaseUrl, const std::string& role = "Guest") {
        const QString json =
            QStringLiteral(
                R"({"schemaVersion": 1, "settings": {"installRootDir": "%1", "downloadsDir": "%2",)"
                R"( "preferredPlatform": "linux-x64", "apiBaseUrl": "%3"}, "auth": {"role": "%4"}})")
                .arg(QString::fromStdString(installRoot.path()),
                     QString::fromStdString(downloads.path()), QString::fromStdString(apiBaseUrl),
                     QString::fromStdString(role));
        // The launcher's folder need not exist yet, and QFile does not create missing folders.
        QDir().mkpath(QString::fromStdString(appData.baseDir()));
        QFile file(QString::fromStdString(appData.stateFile()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json.toUtf8());
    }

    // Reads the file again through a new service, so a test sees what was really stored and not
    // the copy the screen holds.
    AppState storedState() { return StateService().load(); }

    // The test's server for the check made before the state loads, a fixed version, and an
    // exit that only counts.
    SettingsScreenEnvironment environment(const std::string& version = "1.0.0") {
        SettingsScreenEnvironment result;
        result.baseUrlBeforeLoad = server.url("/before-load");
        result.currentVersion = [version] { return version; };
        // Returns, unlike a real exit, so the screen lives on after the hand-over and can be
        // looked at. The code is stored before the counter goes up: a test that saw `exits` above
        // 0 can then read `lastExitCode`. The lambda uses the fixture, which must outlive the
        // screen.
        result.exitProcess = [this](int code) {
            lastExitCode = code;
            ++exits;
        };
        return result;
    }

    std::unique_ptr<SettingsScreen> makeScreen(SettingsScreenEnvironment env) {
        // The screen has no parent, so the unique_ptr alone owns it. It has to be shown, because
        // isVisible() is false for children of a hidden window.
        auto screen = std::make_unique<SettingsScreen>(nullptr, std::move(env));
        screen->resize(800, 600);
        screen->show();
        return screen;
    }

    // Waits until the start-up work is done: state and version shown, first check answered.
    static bool settle(const SettingsScreen& screen) {
        // Needs a loaded state, so it runs into its time limit when the state file cannot be read;
        // tests of that case wait for the version or for a request instead. A check that failed
        // counts as answered.
        return QTest::qWaitFor(
            [&] {
                return screen.loadedState() && screen.currentVersion() != "…" &&
                       !screen.isChecking();
            },
            kWaitMs);
    }

    // The document points to the package and its digest on the same server, by absolute URLs. The
    // version is pasted into the JSON as it stands and may be empty.
    void serveUpdate(const std::string& version) {
        server.on(
            "GET", kUpdatePath,
            TestResponse::json(R"({"latestVersion": ")" + version + R"(", "proxyDownloadUrl": ")" +
                               server.url("/proxy/launcher.zip") + R"(", "proxySha256Url": ")" +
                               server.url("/proxy/launcher.zip.sha256") + R"("})"));
    }

    // Serves a package holding the recording updater (and `payload`), with its digest or
    // `digest` instead.
    void servePackage(std::optional<std::string> digest = std::nullopt,
                      const std::string& payload = "", std::chrono::milliseconds chunkDelay = 0ms) {
        // The digest and the signature are computed from the finished file, so the archive must be
        // written first. A digest passed in replaces only the served digest; the signature still
        // covers the real one, which lets a test break the digest check alone.
        const std::string path = packages.file("launcher.zip");
        {
            // The inner block ends the builder's use of the file before it is served and hashed
            // below.
            ArchiveBuilder zip(path, ArchiveBuilder::Format::Zip);
            // The updater has to lie in the package under the name the service looks for. This one
            // records its run instead of installing anything, and tests wait for the files it
            // leaves.
            zip.file(ClientUpdateService::updaterScriptName(), kRecordingUpdater);
            if (!payload.empty()) zip.file("payload.bin", payload);
            zip.close();
        }
        TestResponse package = TestResponse::file(path);
        package.chunkSize = 16 * 1024;
        package.chunkDelay = chunkDelay;
        server.on("GET", "/proxy/launcher.zip", package);
        server.on("GET", "/proxy/launcher.zip.sha256",
                  TestResponse::text(200, digest.value_or(Sha256::ofFile(path))));
        // The update document of these tests names 2.0.0.
        serveSignature(path, "2.0.0");
    }

    // The package's signature made with the test key, for a launcher built with it.
    void serveSignature(const std::string& package, const std::string& version) {
        // The signature covers version, platform and digest together, so `version` must be the one
        // named in the update document served with the package.
        server.on("GET", "/proxy/launcher.zip.sig",
                  TestResponse::text(200, testUpdateSigner().signatureFile(
                                              version, kPlatformId, Sha256::ofFile(package))));
    }

    // In the folder of the version's latest update run.
    std::string work(const std::string& version, const std::string& relative) const {
        // Looks up the newest run at each call, so ask for the path after the run in question has
        // started.
        return latestUpdateRun(downloads.path(), version) + "/" + relative;
    }

    // Presses "Install update" and returns the confirmation that opens.
    static UpdateConfirmation* openConfirmation(SettingsScreen& screen) {
        // The dialog is looked up as a child of the screen. The returned pointer is good only
        // while the dialog is open; a test that answers it and goes on must not use it again.
        screen.installButton()->click();
        UpdateConfirmation* dialog = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] { return (dialog = screen.findChild<UpdateConfirmation*>()) != nullptr; }, kWaitMs);
        return opened ? dialog : nullptr;
    }

    // Checks for updates, waits until "Install update" is offered, and confirms it with Enter.
    // False when the button never came on or no confirmation opened.
    static bool checkAndConfirmUpdate(SettingsScreen& screen) {
        // The first check may already have enabled "Install update". The press starts a new check
        // at once, and waiting for its end makes sure that the answer served now is the one being
        // installed.
        screen.checkButton()->click();
        if (!QTest::qWaitFor(
                [&] { return !screen.isChecking() && screen.installButton()->isEnabled(); },
                kWaitMs)) {
            return false;
        }
        UpdateConfirmation* dialog = openConfirmation(screen);
        if (!dialog) return false;
        // The key press is handled before keyClick returns, so a caller may look for the running
        // install right away.
        QTest::keyClick(dialog, Qt::Key_Return);
        return true;
    }

    // Declared first and so destroyed last: writeState() fills this folder, and StateService finds
    // the state there without being given a path.
    ScopedAppDataDir appData;
    TestServer server;
    TempDir installRoot;
    TempDir downloads;
    TempDir packages;
    std::atomic<int> exits{0};
    // Starts at -1, so that the expected code 0 cannot be mistaken for an exit that did not
    // happen.
    std::atomic<int> lastExitCode{-1};
};

// ---------------------------------------------------------------- start-up and the URL field

TEST_F(SettingsScreenTest, ShowsPlaceholdersUntilTheStateAndTheVersionArrive) {
    writeState(server.baseUrl());
    // Served before the screen exists, because the first check follows the load without a press.
    serveUpdate("2.0.0");
    auto screen = makeScreen(environment("1.0.0"));

    // Nothing has come back yet.
    EXPECT_EQ(screen->urlField()->text(), "");
    EXPECT_EQ(screen->urlField()->placeholderText(), "e.g. https://launcher.tovik.app");
    EXPECT_EQ(screen->installRootDirText()->text(), "…");
    EXPECT_EQ(screen->downloadsDirText()->text(), "…");
    EXPECT_EQ(screen->currentVersionText()->text(), "…");
    // The dash stands for a latest version that is not known, while the dots stand for values
    // still being loaded.
    EXPECT_EQ(screen->latestVersionText()->text(), "—");
    EXPECT_EQ(screen->checkButton()->text(), "Check updates");
    EXPECT_EQ(screen->installButton()->text(), "Install update");
    EXPECT_FALSE(screen->installButton()->isEnabled());
    // Saving does not depend on the load being finished, unlike installing, which needs a newer
    // version first.
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->updateProgress()->isVisible());

    // The checks above run without waiting, so results that need the event loop cannot have come
    // in. settle() runs it until everything has arrived.
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(screen->urlField()->text().toStdString(), server.baseUrl());
    EXPECT_EQ(screen->installRootDirText()->text().toStdString(), installRoot.path());
    EXPECT_EQ(screen->downloadsDirText()->text().toStdString(), downloads.path());
    EXPECT_EQ(screen->currentVersionText()->text(), "1.0.0");
    // The first check asked the saved server.
    EXPECT_EQ(screen->latestVersionText()->text(), "2.0.0");
    EXPECT_TRUE(screen->installButton()->isEnabled());
    // The folders and versions can be selected.
    for (QLabel* text : {screen->installRootDirText(), screen->downloadsDirText(),
                         screen->currentVersionText(), screen->latestVersionText()}) {
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    }
}

TEST_F(SettingsScreenTest, AStateThatCannotBeLoadedLeavesTheFieldEmptyAndTheFoldersUnknown) {
    QDir().mkpath(QString::fromStdString(appData.baseDir()));
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"settings\": {\"apiBaseUrl\": \"\xff\"}}");  // not UTF-8: the load fails
    file.close();
    auto screen = makeScreen(environment());
    // settle() would never succeed here, as no state gets loaded. The version arrives without it
    // and shows that the start-up work is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->currentVersion() != "…"; }, kWaitMs));
    // Nothing signals a load that failed, so this leaves time for a late result that would wrongly
    // fill the fields.
    QTest::qWait(200);
    EXPECT_FALSE(screen->loadedState().has_value());
    EXPECT_EQ(screen->urlField()->text(), "");
    EXPECT_EQ(screen->installRootDirText()->text(), "…");
    EXPECT_EQ(screen->downloadsDirText()->text(), "…");
}

// `stored` is the text put into state.json, `shown` what the field must hold after the load.
struct StoredUrlCase {
    const char* name;
    std::string stored;
    std::string shown;
};

// Makes googletest print the case's name instead of the raw bytes of the struct when a case fails.
void PrintTo(const StoredUrlCase& c, std::ostream* out) { *out << c.name; }

class SettingsScreenStoredUrlTest : public SettingsScreenTest,
                                    public testing::WithParamInterface<StoredUrlCase> {};

TEST_P(SettingsScreenStoredUrlTest, FillsTheField) {
    writeState(GetParam().stored);
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(screen->urlField()->text().toStdString(), GetParam().shown);
}

// An empty or blank URL shows the default one; any other is shown exactly as stored, blanks
// included. The doubled backslash in "BlanksOnly" puts the JSON escape for a tab into the file,
// since a bare tab is not allowed in a JSON string.
INSTANTIATE_TEST_SUITE_P(
    Urls, SettingsScreenStoredUrlTest,
    testing::Values(StoredUrlCase{"Empty", "", "https://launcher.tovik.app"},
                    StoredUrlCase{"BlanksOnly", "  \\t ", "https://launcher.tovik.app"},
                    StoredUrlCase{"BlanksAroundKept", "  http://a.example  ",
                                  "  http://a.example  "},
                    StoredUrlCase{"Plain", "http://a.example/api", "http://a.example/api"}),
    [](const testing::TestParamInfo<StoredUrlCase>& info) { return info.param.name; });

TEST_F(SettingsScreenTest, AUrlWithBlanksIsKeptInTheFieldButTrimmedInRequests) {
    writeState("  " + server.baseUrl() + " ");
    serveUpdate("2.0.0");
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(screen->urlField()->text().toStdString(), "  " + server.baseUrl() + " ");

    // The first check, made after the load, already asked the trimmed URL.
    EXPECT_EQ(screen->lastCheckBaseUrl(), server.baseUrl());
    // Exactly one request by now: the load sets off a single check. The press below adds the
    // second.
    EXPECT_EQ(countOf(server, kUpdatePath), 1);
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isChecking(); }, kWaitMs));
    EXPECT_EQ(screen->lastCheckBaseUrl(), server.baseUrl());
    EXPECT_EQ(countOf(server, kUpdatePath), 2);
    EXPECT_EQ(screen->latestVersionText()->text(), "2.0.0");
}

// ---------------------------------------------------------------- save

struct SaveCase {
    // `typed` is what the user leaves in the field, `stored` what must end up in state.json: the
    // same text without blanks at its ends.
    const char* name;
    QString typed;
    std::string stored;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SettingsScreenSaveTest : public SettingsScreenTest,
                               public testing::WithParamInterface<SaveCase> {};

TEST_P(SettingsScreenSaveTest, StoresTheTrimmedFieldAndSaysSettingsSaved) {
    // A role other than writeState's default, so that a save which resets the role would show in
    // the comparison of the whole state.
    writeState("http://old.example", "Developer");
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // Taken after the start-up work, so that it holds the state as it was just before the save.
    const AppState before = storedState();

    screen->urlField()->setText(GetParam().typed);
    screen->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Settings saved"; }, kWaitMs));
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);

    const AppState after = storedState();
    EXPECT_EQ(after.settings.apiBaseUrl, GetParam().stored);
    // Nothing else changed.
    EXPECT_EQ(after.copyWith(after.settings.copyWith(before.settings.apiBaseUrl)), before);
    // The field keeps what was typed; the screen now resolves the saved URL.
    EXPECT_EQ(screen->urlField()->text(), GetParam().typed);
    EXPECT_EQ(screen->loadedState()->settings.apiBaseUrl, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsScreenSaveTest,
    testing::Values(SaveCase{"Url", "http://new.example", "http://new.example"},
                    SaveCase{"UrlWithBlanks", "  http://new.example \t", "http://new.example"},
                    SaveCase{"EmptyField", "", ""}, SaveCase{"BlanksOnly", "   ", ""}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST_F(SettingsScreenTest, ASaveThatCannotReadTheStateSaysNothing) {
    writeState("http://old.example");
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // The file is broken only after the load, so the screen holds a good state while the save,
    // which reads the file first, fails.
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"settings\": {\"apiBaseUrl\": \"\xff\"}}");
    file.close();

    screen->urlField()->setText("http://new.example");
    screen->saveButton()->click();
    // There is no event to wait for when nothing should happen, so the test allows a fixed time in
    // which a notice could appear.
    QTest::qWait(300);
    EXPECT_EQ(currentLauncherNotice(), nullptr);
    // The screen keeps the state it loaded, and the typed URL stays in the field for another
    // attempt.
    EXPECT_EQ(screen->loadedState()->settings.apiBaseUrl, "http://old.example");
    EXPECT_EQ(screen->urlField()->text(), "http://new.example");
}

// ---------------------------------------------------------------- update check

TEST_F(SettingsScreenTest, TheFirstCheckWaitsForTheStateAndAsksTheSavedServer) {
    // A second server in the role of the saved one. It answers 3.0.0 and the other 2.0.0, so the
    // version shown tells which of them was asked, in addition to the request counts.
    TestServer saved;
    saved.on("GET", kUpdatePath, TestResponse::json(R"({"latestVersion": "3.0.0"})"));
    writeState(saved.baseUrl());
    server.on("GET", "/before-load" + kUpdatePath,
              TestResponse::json(R"({"latestVersion": "2.0.0"})"));
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(countOf(server, "/before-load" + kUpdatePath), 0);
    // Counts all requests, not just those to one path, so the start-up may ask the saved server
    // nothing else.
    EXPECT_EQ(saved.requests().size(), 1u);
    EXPECT_EQ(screen->lastCheckBaseUrl(), saved.baseUrl());
    EXPECT_EQ(screen->latestVersionText()->text(), "3.0.0");

    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isChecking(); }, kWaitMs));
    EXPECT_EQ(saved.requests().size(), 2u);
    EXPECT_EQ(countOf(server, "/before-load" + kUpdatePath), 0);
}

// A distribution's package leaves the launcher's updates to the package manager: the screen
// says so where the check would be, and neither checks nor installs.
struct SelfUpdateModeCase {
    const char* name;
    bool selfUpdate;
    bool noteShown;
    int checks;
};

void PrintTo(const SelfUpdateModeCase& c, std::ostream* os) { *os << c.name; }

class SettingsSelfUpdateModeTest : public SettingsScreenTest,
                                   public testing::WithParamInterface<SelfUpdateModeCase> {};

TEST_P(SettingsSelfUpdateModeTest, ShowsTheCheckOrThePackageManagerNote) {
    const SelfUpdateModeCase& c = GetParam();
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    SettingsScreenEnvironment env = environment();
    env.selfUpdate = c.selfUpdate;
    auto screen = makeScreen(std::move(env));
    // The state and the version are shown; the first check starts as the state arrives.
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(screen->currentVersionText()->text(), "1.0.0");
    // The note has its text in both modes; only its visibility changes.
    EXPECT_EQ(screen->packageManagerNote()->text(),
              "Updates are installed by your package manager");
    EXPECT_EQ(screen->packageManagerNote()->isVisible(), c.noteShown);
    for (QWidget* control : std::initializer_list<QWidget*>{
             screen->latestVersionText(), screen->checkButton(), screen->installButton()}) {
        EXPECT_EQ(control->isVisible(), !c.noteShown) << control->metaObject()->className();
    }
    EXPECT_EQ(countOf(server, kUpdatePath), c.checks);
    // The URL is recorded when a check is made, so it stays empty as long as there was none.
    EXPECT_EQ(screen->lastCheckBaseUrl().empty(), c.checks == 0);

    // Without self-update, not even a press that reached the hidden buttons does anything.
    if (!c.selfUpdate) {
        screen->checkButton()->click();
        EXPECT_FALSE(screen->isChecking());
        // click() does nothing on a disabled button, so it is enabled by force. That way the
        // screen itself has to refuse, and not just the button.
        screen->installButton()->setEnabled(true);
        screen->installButton()->click();
        // Gives a dialog that opens through the event loop the chance to appear before the test
        // looks for it.
        QApplication::processEvents();
        EXPECT_EQ(screen->findChild<UpdateConfirmation*>(), nullptr);
        EXPECT_EQ(countOf(server, kUpdatePath), 0);
        EXPECT_FALSE(screen->statusLabel()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SettingsSelfUpdateModeTest,
    testing::Values(SelfUpdateModeCase{"SelfUpdateOn", true, false, 1},
                    SelfUpdateModeCase{"UpdatedByThePackageManager", false, true, 0}),
    [](const testing::TestParamInfo<SelfUpdateModeCase>& info) { return info.param.name; });

// Only a state that cannot be read sends the first check to the server of no loaded state (the
// built-in one in the launcher).
TEST_F(SettingsScreenTest, AnUnreadableStateSendsTheFirstCheckToTheServerOfNoLoadedState) {
    // This test writes the file itself, as writeState() can only produce a readable state with the
    // settings in it.
    QDir().mkpath(QString::fromStdString(appData.baseDir()));
    QFile file(QString::fromStdString(appData.stateFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"auth\": {\"role\": \"\xff\"}}");
    file.close();
    server.on("GET", "/before-load" + kUpdatePath,
              TestResponse::json(R"({"latestVersion": "2.0.0"})"));
    auto screen = makeScreen(environment());
    // The count is needed as well: before the check begins isChecking() is false too, and the wait
    // would end at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return countOf(server, "/before-load" + kUpdatePath) == 1 && !screen->isChecking(); },
        kWaitMs));
    EXPECT_FALSE(screen->loadedState().has_value());
    EXPECT_EQ(screen->latestVersionText()->text(), "2.0.0");
}

// `answer` is what the server gives to the check, `status` the full text the line must then show.
struct StatusCase {
    const char* name;
    TestResponse answer;
    const char* status;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class SettingsStatusTest : public SettingsScreenTest,
                           public testing::WithParamInterface<StatusCase> {};

// The user can tell "up to date" from "the check failed", and a guest learns that the server
// gives updates to logged-in users only.
TEST_P(SettingsStatusTest, TheStatusLineSaysWhatTheCheckFound) {
    // Stored with the role "Guest", which the refused case relies on for its request to log in.
    writeState(server.baseUrl());
    server.on("GET", kUpdatePath, GetParam().answer);
    auto screen = makeScreen(environment("1.0.0"));
    ASSERT_TRUE(settle(*screen));
    EXPECT_TRUE(screen->statusLabel()->isVisible());
    EXPECT_EQ(screen->statusLabel()->text(), GetParam().status);
    // A screen reader must get the same text that is visible.
    EXPECT_EQ(accessibleName(screen->statusLabel()), GetParam().status);
}

// The cases part what a user should tell apart. "[1]" is valid JSON but not an object, so it fails
// on its content and not on parsing; a 503 is reported with its status, and a 401 is turned into a
// hint instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsStatusTest,
    testing::Values(StatusCase{"UpToDate", TestResponse::json(R"({"latestVersion": "1.0.0"})"),
                               "You have the latest version"},
                    StatusCase{"Failed", TestResponse::text(503, "busy"),
                               "Could not check for updates: Status: 503"},
                    StatusCase{
                        "NotADocument", TestResponse::json("[1]"),
                        "Could not check for updates: The answer is not an update description"},
                    StatusCase{"GuestRefused", TestResponse::text(401, "log in"),
                               "Log in to install launcher updates"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(SettingsScreenTest, PressingCheckUpdatesTwiceSendsOneRequest) {
    writeState(server.baseUrl());
    TestResponse slow = TestResponse::json(R"({"latestVersion": "2.0.0"})");
    // Keeps the check running long enough for the second press to fall into it. The first check at
    // start is just as slow, and settle() waits it out.
    slow.delay = 400ms;
    server.on("GET", kUpdatePath, slow);
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // Counted from here, so the check at start does not enter into the result.
    const int before = countOf(server, kUpdatePath);

    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    EXPECT_EQ(screen->checkButton()->text(), "Checking…");
    EXPECT_FALSE(screen->checkButton()->isEnabled());
    // Sent as mouse and key events and not through click(), so they take the way a user's input
    // takes to a button that is disabled by now.
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    QTest::keyClick(screen->checkButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isChecking(); }, kWaitMs));
    // Longer than the server's delay of 400 ms, so a second check that had been queued would have
    // reached the server before the count.
    QTest::qWait(600);
    EXPECT_EQ(countOf(server, kUpdatePath), before + 1);
    EXPECT_EQ(screen->checkButton()->text(), "Check updates");
    EXPECT_TRUE(screen->checkButton()->isEnabled());
}

// `current` is the running version, `latest` the one the server names, and `offered` whether
// "Install update" is enabled for the pair.
struct VersionCase {
    const char* name;
    std::string current;
    std::string latest;
    bool offered;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.current << " against \"" << c.latest << '"';
}

class SettingsScreenVersionTest : public SettingsScreenTest,
                                  public testing::WithParamInterface<VersionCase> {};

TEST_P(SettingsScreenVersionTest, InstallUpdateIsEnabledOnlyForANewerVersion) {
    writeState(server.baseUrl());
    serveUpdate(GetParam().latest);
    auto screen = makeScreen(environment(GetParam().current));
    ASSERT_TRUE(settle(*screen));
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->updateInfo().has_value(); }, kWaitMs));
    EXPECT_EQ(screen->currentVersionText()->text().toStdString(), GetParam().current);
    EXPECT_EQ(screen->latestVersionText()->text().toStdString(), GetParam().latest);
    EXPECT_EQ(screen->installButton()->isEnabled(), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SettingsScreenVersionTest,
    testing::Values(VersionCase{"Same", "1.0.0", "1.0.0", false},
                    VersionCase{"SameWithOtherSpelling", "1.0.0", "v1.0", false},
                    VersionCase{"Newer", "1.0.0", "1.0.1", true},
                    VersionCase{"Older", "1.0.0", "0.9.9", false},
                    VersionCase{"EmptyLatestShownEmpty", "1.0.0", "", false},
                    VersionCase{"FallbackCurrentAndAnyHigherNumber", "0.0.0", "0.0.1", true},
                    VersionCase{"FallbackCurrentAndAWholeNumber", "0.0.0", "2", true},
                    VersionCase{"PreReleaseOfTheCurrentVersion", "1.2.3", "1.2.3-beta", false},
                    VersionCase{"ReleaseOfTheCurrentPreRelease", "1.2.3-beta", "1.2.3", true},
                    VersionCase{"HotfixOfAnOlderMinor", "1.10.0", "1.9.0-hotfix", false}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(SettingsScreenTest, AFailedCheckShowsTheDashAgainAndDisablesInstall) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // A good check comes first, so that there is a version on display and an enabled button for
    // the failure to take back.
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !screen->isChecking() && screen->installButton()->isEnabled(); }, kWaitMs));

    // Replaces the answer served so far. The body is valid JSON, so it is the status 500 that
    // makes the check fail.
    server.on("GET", kUpdatePath, TestResponse::json("{}", 500));
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isChecking(); }, kWaitMs));
    EXPECT_EQ(screen->latestVersionText()->text(), "—");
    EXPECT_FALSE(screen->installButton()->isEnabled());
    // A failed check is told by the status line; notices are left to saving and installing.
    EXPECT_EQ(currentLauncherNotice(), nullptr);
}

// ---------------------------------------------------------------- install

TEST_F(SettingsScreenTest, AnsweringAnythingButUpdateLeavesTheScreenAsItWas) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    servePackage();
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !screen->isChecking() && screen->installButton()->isEnabled(); }, kWaitMs));

    // Three ways to refuse, all run on one screen, which also shows that the dialog can be opened
    // again after each.
    const std::pair<const char*, std::function<void(UpdateConfirmation*)>> answers[] = {
        {"Cancel", [](UpdateConfirmation* dialog) { dialog->cancelButton()->click(); }},
        {"Escape", [](UpdateConfirmation* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"Closed", [](UpdateConfirmation* dialog) { dialog->close(); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        UpdateConfirmation* dialog = openConfirmation(*screen);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Install update");
        EXPECT_EQ(dialog->title(), "Install update");
        EXPECT_EQ(dialog->message(), "Update to 2.0.0? The launcher will close and restart.");
        EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
        EXPECT_EQ(dialog->updateButton()->text(), "Update");
        EXPECT_EQ(accessibleName(dialog->updateButton()), "Update");
        // Becomes null when the dialog is deleted. Waiting for that keeps the next round from
        // finding the old dialog among the screen's children.
        QPointer<UpdateConfirmation> watched(dialog);
        answer(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kWaitMs));
        EXPECT_FALSE(screen->isInstalling());
        EXPECT_EQ(screen->installButton()->text(), "Install update");
        EXPECT_TRUE(screen->installButton()->isEnabled());
    }
    // A download started by mistake would need a moment to reach the server, so the counts are
    // read after a pause.
    QTest::qWait(200);
    EXPECT_EQ(countOf(server, "/proxy/launcher.zip"), 0);
    EXPECT_EQ(exits, 0);
}

TEST_F(SettingsScreenTest, ADigestMismatchShowsTheRedErrorAndTheButtonComesBack) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    // A digest of the right length, 64 hex digits, that does not belong to the package, so the
    // comparison fails and not the parsing.
    servePackage(std::string(64, '0'));
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !screen->isChecking() && screen->installButton()->isEnabled(); }, kWaitMs));

    UpdateConfirmation* dialog = openConfirmation(*screen);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Return);  // Enter confirms
    // No waiting before these checks: the button must be blocked as soon as the dialog is
    // confirmed, or a second press could start another run.
    EXPECT_TRUE(screen->isInstalling());
    EXPECT_EQ(screen->installButton()->text(), "Installing…");
    EXPECT_FALSE(screen->installButton()->isEnabled());
    EXPECT_TRUE(screen->checkButton()->isEnabled());  // a check may run meanwhile

    ASSERT_TRUE(QTest::qWaitFor([] { return currentLauncherNotice() != nullptr; }, kWaitMs));
    EXPECT_EQ(noticeText(), "Update failed: Exception: SHA256 mismatch");
    EXPECT_EQ(noticeBackground(), launcher_theme::kRed);
    EXPECT_FALSE(screen->isInstalling());
    EXPECT_EQ(screen->installButton()->text(), "Install update");
    EXPECT_TRUE(screen->installButton()->isEnabled());
    EXPECT_FALSE(screen->updateProgress()->isVisible());
    EXPECT_EQ(exits, 0);

    // It can be pressed again.
    dialog = openConfirmation(*screen);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(screen->isInstalling());
    // Waits for the end of the run and not for a notice, because the notice of the first failure
    // may still be on display.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isInstalling(); }, kWaitMs));
    // One download for each attempt: the rejected package is not used again.
    EXPECT_EQ(countOf(server, "/proxy/launcher.zip"), 2);
}

// A launcher built with an update key says why it refuses a package without its signature.
TEST_F(SettingsScreenTest, AnUnsignedPackageShowsTheSignatureErrorAndNothingStarts) {
    // Only a launcher that holds the test key can judge signatures made with it, so other builds
    // leave this test out. GTEST_SKIP returns from the test.
    if (builtInUpdateKey() != BuiltInUpdateKey::Test) {
        GTEST_SKIP() << "this launcher is built without the test update key";
    }
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    servePackage();
    // Must follow servePackage(), which serves a good signature: the later answer for a path takes
    // the place of the earlier one.
    server.on("GET", "/proxy/launcher.zip.sig", TestResponse::text(404, ""));
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));

    ASSERT_TRUE(QTest::qWaitFor([] { return currentLauncherNotice() != nullptr; }, kWaitMs));
    EXPECT_EQ(noticeText(), "Update failed: Exception: Update signature missing");
    EXPECT_EQ(noticeBackground(), launcher_theme::kRed);
    EXPECT_FALSE(screen->isInstalling());
    EXPECT_EQ(exits, 0);
    // No staging folder means that the package was refused before it was unpacked. The digest was
    // right, so the signature alone stopped it.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(work("2.0.0", "staging"))));
}

TEST_F(SettingsScreenTest, ShowsTheDownloadProgressUnderTheButtonsUntilTheHandOver) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    // About a second of download, in many small pieces.
    servePackage(std::nullopt, randomBytes(1536 * 1024), 10ms);
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));

    SelfUpdateProgressView* progress = screen->updateProgress();
    EXPECT_TRUE(progress->isVisible());
    // A maximum of 100 shows that the total size is known; until then the bar has no percentage to
    // show. A value above 0 means that data has arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progress->bar()->maximum() == 100 && progress->bar()->value() > 0; },
        kWaitMs));
    EXPECT_EQ(progress->phaseLabel()->text(), "Downloading update");
    // The total is the size of the ZIP file on disk, which is what gets downloaded, and not that
    // of the payload inside it.
    const QString whole =
        formatBytes(QFileInfo(QString::fromStdString(packages.file("launcher.zip"))).size());
    // The bar and the text are read with no event loop run in between, so both belong to the same
    // progress report.
    EXPECT_TRUE(progress->figuresLabel()->text().startsWith(
        QStringLiteral("%1 % · ").arg(progress->bar()->value())))
        << progress->figuresLabel()->text().toStdString();
    EXPECT_TRUE(progress->figuresLabel()->text().contains(" of " + whole))
        << progress->figuresLabel()->text().toStdString();
    EXPECT_EQ(accessibleName(progress->bar()),
              QStringLiteral("%1 %").arg(progress->bar()->value()));
    // Below the buttons.
    EXPECT_GT(progress->mapTo(screen.get(), QPoint(0, 0)).y(),
              screen->installButton()->mapTo(screen.get(), QPoint(0, 0)).y());

    // The hand-over: the updater runs and the launcher is ended (here: counted).
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits > 0; }, 30000));
    EXPECT_EQ(lastExitCode, 0);
    // The updater is a process of its own and may still be running when the exit is counted. Its
    // last file shows that it got through.
    ASSERT_TRUE(waitForFile(work("2.0.0", "run_updater/done")));
    // Lets the screen handle what is still queued. As the exit only counted, the screen must stay
    // in its last phase, with the button blocked and no error shown.
    QTest::qWait(100);
    EXPECT_EQ(progress->phaseLabel()->text(), "Starting the updater…");
    EXPECT_EQ(screen->installButton()->text(), "Installing…");
    EXPECT_EQ(currentLauncherNotice(), nullptr);
}

// The update ends the launcher: it waits while an install runs, and says so.
TEST_F(SettingsScreenTest, AnUpdateWaitsForARunningInstallAndSaysSo) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    servePackage();
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // Takes the turn an app's install would hold. The optional lets the test give it back at a
    // chosen moment through reset().
    std::optional<FlowTurn> install(std::in_place);
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));

    SelfUpdateProgressView* progress = screen->updateProgress();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progress->phaseLabel()->text() == "Waiting for an install to finish…"; },
        kWaitMs));
    // With a maximum of 0 Qt draws a busy bar without a percentage, which suits a wait of unknown
    // length.
    EXPECT_EQ(progress->bar()->maximum(), 0);
    EXPECT_EQ(exits, 0);
    // Giving the turn back is all it takes: the update goes on by itself, without another press.
    install.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits > 0; }, kWaitMs));
    EXPECT_EQ(lastExitCode, 0);
    ASSERT_TRUE(waitForFile(work("2.0.0", "run_updater/done")));
}

// The launcher's update shows what an app's install shows: speed and time left while it
// downloads, and a Cancel that stops it there.
TEST_F(SettingsScreenTest, CancelStopsTheUpdateWhileItDownloads) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    // 2 MiB in chunks of 16 KiB are 128 chunks, which at 50 ms each take over six seconds: time
    // enough for speed and time left to appear and for Cancel to be pressed during the download.
    servePackage(std::nullopt, randomBytes(2 * 1024 * 1024), 50ms);
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));
    SelfUpdateProgressView* progress = screen->updateProgress();
    // Speed and time left can only be worked out after some data has come in, so the test waits
    // for the texts instead of reading them at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return progress->phaseLabel()->text() == "Downloading update" &&
                   progress->figuresLabel()->text().contains("/s") &&
                   progress->figuresLabel()->text().contains(" left");
        },
        kWaitMs))
        << progress->figuresLabel()->text().toStdString();
    EXPECT_EQ(progress->cancelButton()->text(), "Cancel");
    EXPECT_TRUE(progress->cancelButton()->isVisible());
    EXPECT_TRUE(progress->cancelButton()->isEnabled());

    progress->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Update canceled"; }, kWaitMs));
    // A cancel is the user's choice, so its notice has the normal colour and not the red of a
    // failure.
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);
    EXPECT_FALSE(screen->isInstalling());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(screen->installButton()->isEnabled());
    QTest::qWait(200);
    EXPECT_EQ(exits, 0);
    // The folder of the updater's run does not exist, so the cancel came through before the
    // hand-over.
    EXPECT_FALSE(exists(work("2.0.0", "run_updater")));
}

// A server that gives its launcher packages to logged-in users only: a guest is told to log in.
TEST_F(SettingsScreenTest, AGuestWhoseUpdateIsRefusedIsToldToLogIn) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    // The update document is given to everyone and offers the version; only the package itself is
    // refused. The hint therefore has to come from the install and not from the check.
    server.on("GET", "/proxy/launcher.zip", TestResponse::text(401, "log in"));
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isInstalling(); }, kWaitMs));
    // Told in the status line, with the same words as a refused check.
    EXPECT_EQ(screen->statusLabel()->text(), "Log in to install launcher updates");
    EXPECT_TRUE(screen->statusLabel()->isVisible());
    EXPECT_EQ(exits, 0);
}

TEST_F(SettingsScreenTest, TheRunUsesTheSavedTokenAndDownloadsFolderLoadedAfresh) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    servePackage();
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // Logged in after the screen loaded its state.
    AppState state = storedState();
    StateAuth auth;
    auth.jwt = "jwt-settings";
    auth.role = "Developer";
    // Saved past the screen, whose own copy of the state is now out of date and has no token. The
    // empty first argument leaves the settings as they are.
    StateService().save(state.copyWith(std::nullopt, auth));

    ASSERT_TRUE(checkAndConfirmUpdate(*screen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits > 0; }, kWaitMs));
    ASSERT_TRUE(waitForFile(work("2.0.0", "run_updater/done")));
    for (const TestRequest& request : server.requests()) {
        // rfind with position 0 looks at the start only, so this skips paths that do not begin
        // with "/proxy/". The check made before the login had no token and must not be judged
        // here.
        if (request.path.rfind("/proxy/", 0) != 0) continue;
        // A request without the header compares as "(none)", so a missing token is reported as a
        // readable mismatch.
        EXPECT_EQ(request.header("Authorization").value_or("(none)"), "Bearer jwt-settings");
    }
    StateService().save(state);  // the keyring forgets the token
}

TEST_F(SettingsScreenTest, ClosingTheScreenDuringAnUpdateStopsItBeforeTheHandOver) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    servePackage(std::nullopt, randomBytes(2 * 1024 * 1024), 50ms);
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    ASSERT_TRUE(checkAndConfirmUpdate(*screen));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->updateProgress()->phaseLabel()->text() == "Downloading update"; },
        kWaitMs));

    // Destroys the screen in the middle of the download. The run must stop with it, because its
    // results would otherwise go to a widget that is gone.
    screen.reset();
    // A run that went on would have the chance to show itself here through an exit, an updater
    // folder or a notice.
    QTest::qWait(200);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(exists(work("2.0.0", "run_updater")));
    EXPECT_EQ(currentLauncherNotice(), nullptr);
}

// ---------------------------------------------------------------- state.json location

TEST_F(SettingsScreenTest, OpenStateJsonLocationShowsThePath) {
    writeState(server.baseUrl());
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    EXPECT_EQ(screen->stateFolderButton()->text(), "Open state.json location");
    EXPECT_FALSE(screen->stateFolderButton()->icon().isNull());
    screen->stateFolderButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return currentLauncherNotice() != nullptr; }, kWaitMs));
    // The notice shows the folder in the platform's own spelling, so the expected path is
    // converted the same way.
    EXPECT_EQ(noticeText().toStdString(), "Path: " + nativePath(appData.baseDir()));
    EXPECT_EQ(noticeBackground(), launcher_theme::kAccent);
}

struct StateFolderCase {
    const char* name;
    int failures;  // asks that fail before one succeeds
    QString notice;
};

void PrintTo(const StateFolderCase& c, std::ostream* out) { *out << c.name; }

class SettingsScreenStateFolderTest : public SettingsScreenTest,
                                      public testing::WithParamInterface<StateFolderCase> {};

TEST_P(SettingsScreenStateFolderTest, AFailureShowsTheErrorAndThePathAskedAgain) {
    writeState(server.baseUrl());
    // The environment, and the lambda with it, moves into the screen. A shared counter lets the
    // test read the number of asks from outside.
    auto asks = std::make_shared<std::atomic<int>>(0);
    SettingsScreenEnvironment env = environment();
    env.stateDirectory = [asks, failures = GetParam().failures]() -> std::string {
        // With `failures` at 1 the first ask makes the counter 1 and throws; the second makes it
        // 2, which is above 1, and returns the path.
        if (++*asks <= failures) throw FileSystemError("Cannot create folder /nowhere");
        return "/data/TovikLauncher";
    };
    auto screen = makeScreen(std::move(env));
    ASSERT_TRUE(settle(*screen));
    screen->stateFolderButton()->click();
    // The expected number of asks is one more than the failures, but at most two: 0 failures give
    // 1, 1 gives 2, and 2 give 2 as well.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return *asks >= std::min(GetParam().failures + 1, 2); }, kWaitMs));
    // Time for the notice to appear after the last ask, and for a third ask, which would be one
    // too many.
    QTest::qWait(200);
    EXPECT_EQ(noticeText(), GetParam().notice);
    // Without a notice there is no colour to compare. A path found at the second ask still counts
    // as a failure and is shown in red.
    if (!GetParam().notice.isEmpty()) {
        EXPECT_EQ(noticeBackground(),
                  GetParam().failures ? launcher_theme::kRed : launcher_theme::kAccent);
    }
    EXPECT_LE(*asks, 2);
}

// "NeverFound" expects an empty text, which is what noticeText() gives when no notice is shown:
// without a path there is nothing to tell.
INSTANTIATE_TEST_SUITE_P(
    Asks, SettingsScreenStateFolderTest,
    testing::Values(StateFolderCase{"Found", 0, "Path: /data/TovikLauncher"},
                    StateFolderCase{"FoundWhenAskedAgain", 1,
                                    "Error: Cannot create folder /nowhere. Path: "
                                    "/data/TovikLauncher"},
                    StateFolderCase{"NeverFound", 2, ""}),
    [](const testing::TestParamInfo<StateFolderCase>& info) { return info.param.name; });

TEST_F(SettingsScreenTest, AStateFolderThatCannotBeMadeSaysNothing) {
    // A file where the launcher's folder belongs: neither ask can make it.
    QFile blocker(QString::fromStdString(appData.baseDir()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto screen = makeScreen(environment());
    // The state cannot be loaded either, so the version is the sign that the screen has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->currentVersion() != "…"; }, kWaitMs));
    screen->stateFolderButton()->click();
    QTest::qWait(400);
    EXPECT_EQ(currentLauncherNotice(), nullptr);
}

// ---------------------------------------------------------------- keyboard and names

TEST_F(SettingsScreenTest, ControlsAreNamedByTheirTextReachedByTabAndPressedByEnter) {
    writeState(server.baseUrl());
    serveUpdate("2.0.0");
    auto screen = makeScreen(environment());
    ASSERT_TRUE(settle(*screen));
    // A finished check that enables "Install update" is needed, as Tab passes over disabled
    // buttons.
    screen->checkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !screen->isChecking() && screen->installButton()->isEnabled(); }, kWaitMs));
    // Only an active window has a focus widget, and the walk below depends on it.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));

    EXPECT_EQ(accessibleName(screen->urlField()), "API base URL");
    // The order of the list is the expected Tab order, as `reached` is compared with it as a
    // whole.
    const std::vector<QWidget*> controls = {screen->urlField(), screen->saveButton(),
                                            screen->stateFolderButton(), screen->checkButton(),
                                            screen->installButton()};
    for (QWidget* control : controls) {
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(accessibleName(button), button->text());
        }
    }
    // Tab walks through every control, in order.
    screen->urlField()->setFocus();
    // Holds the listed controls in the order of their first visit. Others on the way are passed
    // over, and a control met again after a full round is not added twice.
    std::vector<QWidget*> reached;
    // The language and log controls lie between the state folder and the update check.
    for (int i = 0; i < 24 && reached.size() < controls.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) break;
        if (std::find(controls.begin(), controls.end(), focused) != controls.end() &&
            std::find(reached.begin(), reached.end(), focused) == reached.end()) {
            reached.push_back(focused);
        }
        // Sent to the widget that has the focus, which moves the focus on to the next one. The
        // loop ends after 24 presses at the latest, so a Tab order that leaves out a control fails
        // the comparison instead of hanging.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, controls);

    // Enter on a focused button presses it.
    screen->checkButton()->setFocus();
    // Return is the main Enter key; the install button below is pressed with Key_Enter, the one on
    // the number pad. Both must work.
    QTest::keyClick(screen->checkButton(), Qt::Key_Return);
    EXPECT_TRUE(screen->isChecking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isChecking(); }, kWaitMs));
    screen->installButton()->setFocus();
    QTest::keyClick(screen->installButton(), Qt::Key_Enter);
    UpdateConfirmation* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = screen->findChild<UpdateConfirmation*>()) != nullptr; }, kWaitMs));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(screen->isInstalling());
}

// ---------------------------------------------------------------- the real thing

// A launcher made of the Settings screen, copied into an install folder, updates itself: it
// checks the saved server, confirms, downloads and verifies the package, hands over to the
// package's updater and ends with exit code 0; the updater waits for the launcher's lock, puts
// the new files in place and starts the launcher again, which reports the new version.
TEST_F(SettingsScreenTest, ARealSelfUpdateEndsTheLauncherAndTheUpdaterInstallsTheNewVersion) {
    TempDir install;
    const std::string launcher = install.file(kLauncherFileName);
    // The program has to be a copy inside the install folder, because the update replaces files
    // there and starts the launcher from there again.
    ASSERT_TRUE(QFile::copy(SETTINGS_UPDATE_PROBE, QString::fromStdString(launcher)));
    install.write("data/launcher.version", "1.0.0\n");
    // The package brings this file with other content and adds one in a new folder, so the test
    // covers both replacing and adding.
    install.write("old.txt", "v1");
    const std::string package = packages.file("launcher.zip");
    {
        ArchiveBuilder zip(package, ArchiveBuilder::Format::Zip);
        // Unlike the recording updater of the other tests, this one puts the files in place and
        // restarts the launcher.
        zip.file(ClientUpdateService::updaterScriptName(), kInstallingUpdater)
            .file("old.txt", "v2")
            .file("new/feature.txt", "v2 feature");
        zip.close();
    }
    writeState(server.baseUrl());
    // A version with a build part checks that it passes unchanged through document, signature and
    // arguments.
    serveUpdate("2.0.0+7");
    server.on("GET", "/proxy/launcher.zip", TestResponse::file(package));
    server.on("GET", "/proxy/launcher.zip.sha256",
              TestResponse::text(200, Sha256::ofFile(package) + "  launcher.zip\n"));
    // Signed here and not by servePackage(), which always signs for 2.0.0 and would not match this
    // version.
    serveSignature(package, "2.0.0+7");

    QProcess probe;
    // The second argument is the base URL for a state that cannot be loaded. The state is readable
    // here, so the count at the end must find no request to it.
    probe.start(QString::fromStdString(launcher),
                {"update", QString::fromStdString(server.url("/before-load"))});
    // Up to two minutes, for the start, the check, the download and the hand-over of a whole
    // program.
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();

    // In the folder's name the "+" of the version is replaced by "_", so 2.0.0+7 is looked up as
    // 2.0.0_7.
    const std::string work = latestUpdateRun(downloads.path(), "2.0.0_7");
    // The updater outlives the launcher that started it, so the end of the probe does not mean
    // that the files are in place.
    ASSERT_TRUE(waitForFile(work + "/run_updater/done"));
    // The updater's arguments, one on each line: install folder, unpacked package, launcher to
    // start again, new version, and the lock file by which it sees that the old launcher has
    // ended. The version keeps its "+" here.
    EXPECT_EQ(readText(work + "/run_updater/args.txt"),
              nativePath(install.path()) + "\n" + nativePath(work + "/staging") + "\n" +
                  nativePath(launcher) + "\n2.0.0+7\n" +
                  nativePath(work + "/run_updater/.launcher_lock") + "\n");
    EXPECT_EQ(install.read("old.txt"), "v2");
    EXPECT_EQ(install.read("new/feature.txt"), "v2 feature");
    // Written after the restart, so the launcher that came up again knows its new version.
    EXPECT_EQ(readText(work + "/run_updater/restarted.txt"), "2.0.0+7\n");
    // The check at start and the pressed one both asked the saved URL.
    EXPECT_EQ(countOf(server, "/before-load" + kUpdatePath), 0);
    EXPECT_EQ(countOf(server, kUpdatePath), 2);
}

}  // namespace
