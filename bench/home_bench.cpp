// Home screen figures, offscreen: how long the Home tab takes to show 100, 1,000 and 2,000
// installed applications (from the screen's creation to every card made with its catalog name
// and laid out), the UI thread's longest stall meanwhile, and the longest stall while an update
// of a 256 MiB application runs from a Home card. A stall is the longest gap between the ticks
// of a 1 ms heartbeat timer on the UI thread.
//
//   home_bench [--skip-update]
//
// Run it inside a keyring session, as the UI tests are (the screen reads the state through the
// system's credential store).

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/sha256.h"
#include "flows/running_flows.h"
#include "screens/home/home_card_list.h"
#include "screens/home/home_page.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"

namespace {

namespace fs = std::filesystem;

// The longest gap between ticks of a timer that should fire every millisecond.
class Heartbeat {
public:
    // Only wires the timer; nothing is measured until start(). The lambda holds `this`, so the
    // object has to stay where it was built, which the non-copyable QTimer member already
    // enforces.
    Heartbeat() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _tick(); });
    }
    // With the clock restarted and _last at 0, the first gap runs from this call rather than from
    // the first tick, so work that blocks the thread before the event loop gets a turn counts as a
    // stall.
    void start() {
        _clock.start();
        _last = 0;
        _longest = 0;
        _timer.start();
    }
    // The extra _tick() closes the gap still open. With the last tick at 6 ms and the stop at 46
    // ms, those 40 ms count although the timer never fired in between. Nanoseconds become
    // milliseconds on return.
    double stopMs() {
        _tick();
        _timer.stop();
        return static_cast<double>(_longest) / 1e6;
    }

private:
    void _tick() {
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    // Both in nanoseconds: the clock's reading at the previous tick, and the widest gap since
    // start().
    qint64 _last = 0;
    qint64 _longest = 0;
};

// Keeps the calling thread's event loop turning until the condition holds. The condition is tested
// before the limit, so one that is already true succeeds even late; false means the limit ran out.
// The limit is looked at only between passes, so a handler that blocks can overrun it.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // processEvents() called outside a running event loop leaves deleteLater() requests
        // pending, so they are delivered here; otherwise discarded widgets would pile up during a
        // long wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The name is built from the id ("app-0007" becomes "Application app-0007"), and listFigures
// relies on that prefix to tell that catalog names have reached the cards.
Json catalogApp(const std::string& id, const std::string& version, const std::string& url,
                const std::string& sha256) {
    return {{"id", id},
            {"name", "Application " + id},
            {"shortDescription", "A benchmark application"},
            {"latest", {{"version", version}}},
            {"install", {{"args", Json::array()}}},
            {"launch", {{"type", "executable"}, {"entry", "bin/app"}}},
            {"asset", {{"name", id + ".zip"}, {"sha256", sha256}, {"downloadUrl", url}}}};
}

// The entry point has to match the bin/app file that both callers create under `dir`.
InstalledAppEntry installedEntry(const std::string& dir, const std::string& version) {
    InstalledAppEntry entry;
    entry.version = version;
    entry.installDir = dir;
    entry.launch.entry = "bin/app";
    return entry;
}

// Builds on the loaded state instead of a blank one. Both callers run it once the server's address
// is known and before they create the page.
void saveState(StateService& states, const std::string& baseUrl, const InstalledApps& apps) {
    AppState state = states.load();
    states.save(state.copyWith(state.settings.copyWith(baseUrl), std::nullopt, apps));
}

// Each call sets up its own data folder, server and state. With `print` false it does all the same
// work and reports nothing, which serves as a warm-up.
void listFigures(int count, bool print) {
    ScopedAppDataDir appData;
    TestServer server;
    StateService states;
    InstalledApps apps;
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "app-%04d", i);
        const std::string dir = appData.baseDir() + "/apps/" + id;
        fs::create_directories(dir + "/bin");
        // Sizes grow by a byte per app, from 1000 bytes for app 0 to 2999 for app 1999, so no two
        // apps are the same size.
        std::ofstream(dir + "/bin/app") << std::string(1000 + i, 'x');
        apps = apps.with(id, installedEntry(dir, "1.0"));
        // Every other app has an update.
        list.push_back(catalogApp(id, i % 2 ? "1.1" : "1.0", server.url("/none"), "00"));
    }
    server.on("GET", "/api/v1/catalog", TestResponse::json(Json{{"apps", list}}.dump()));
    saveState(states, server.baseUrl(), apps);

    // Declared before the page, which keeps a pointer to it, so that it is destroyed after the
    // page.
    RunningFlows flows;
    Heartbeat heartbeat;
    // Started before the page is constructed, so building the page counts towards the longest
    // stall.
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    HomePage page(&flows);
    page.setInputs(0, [] { return QtFuture::makeReadyFuture(); });
    page.resize(1100, 700);
    page.show();
    const bool listed = waitUntil([&] { return page.rowCount() == count; }, 60000);
    const double listedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // If listing timed out, the second wait is skipped. The row count is tested again along with
    // the catalog, and the emptiness check must come before front().
    const bool shown =
        listed &&
        waitUntil(
            [&] {
                return page.finishedCatalogFetches() >= 1 && page.catalog() &&
                       page.rowCount() == count && !page.cards().isEmpty() &&
                       page.cards().front()->titleLabel()->text().startsWith("Application");
            },
            60000);
    QCoreApplication::processEvents();  // the layout and first paint of the finished list
    const double showMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Then the whole list scrolled through, a page at a time, each card's size measured.
    QScrollBar* bar = page.cardList()->verticalScrollBar();
    // `shown` never changes, so the break is the only way out. It comes after the wait, so the
    // last page is waited for too: with a maximum of 1000 and a page step of 400, the bar stops at
    // 0, 400, 800 and, clamped, 1000.
    while (shown) {
        waitUntil(
            [&] {
                const QString size = page.cards().back()->sizeLabel()->text();
                return !size.startsWith(QStringLiteral("…"));
            },
            60000);
        if (bar->value() >= bar->maximum()) break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    const double stallMs = heartbeat.stopMs();
    if (!print) return;
    if (!shown) {
        std::printf("home: list of %d installed apps never showed\n", count);
        return;
    }
    std::printf("home: time to list %d installed apps by id (state read): %.0f ms\n", count,
                listedMs);
    std::printf("home: time to show %d installed apps with catalog names: %.0f ms\n", count,
                showMs);
    std::printf(
        "home: longest stall while listing and scrolling through %d installed apps: %.1f ms\n",
        count, stallMs);
}

void updateFigures() {
    constexpr std::int64_t kSize = 256LL * 1024 * 1024;
    ScopedAppDataDir appData;
    TempDir work;
    TestServer server;
    StateService states;
    const std::string archive = work.file("big.zip");
    {
        ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
        builder.file("bin/app", "#!/bin/sh\n");
        std::uint32_t seed = 7;
        // The seed is captured by reference so the sequence carries on from one chunk to the next
        // instead of repeating. The top byte is taken because the low bits of such a generator
        // have short cycles; from seed 7 the first byte is 61. Data this random hardly compresses,
        // so the download stays near 256 MiB.
        builder.largeFile("share/data.bin", kSize, [&seed](char* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                data[i] = static_cast<char>(seed >> 24);
            }
        });
    }
    server.on("GET", "/files/big.zip", TestResponse::file(archive));
    const Json list = Json::array(
        {catalogApp("big", "2.0", server.url("/files/big.zip"), Sha256::ofFile(archive))});
    server.on("GET", "/api/v1/catalog", TestResponse::json(Json{{"apps", list}}.dump()));
    const std::string dir = appData.baseDir() + "/apps/big";
    fs::create_directories(dir + "/bin");
    std::ofstream(dir + "/bin/app") << "#!/bin/sh\n";
    saveState(states, server.baseUrl(), InstalledApps().with("big", installedEntry(dir, "1.0")));

    RunningFlows flows;
    HomePage page(&flows);
    page.setInputs(0, [] { return QtFuture::makeReadyFuture(); });
    page.resize(1100, 700);
    page.show();
    if (!waitUntil([&] { return page.catalog() && page.card("big"); }, 60000)) {
        std::printf("home: the 256 MiB app never showed\n");
        return;
    }
    // Started only once the card exists, so this figure leaves out loading the page.
    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    page.card("big")->updateButton()->click();
    // Any notice starting with "Update" ends the wait, up to ten minutes; only "Updated: " counts
    // as success below.
    const bool updated = waitUntil(
        [&] {
            auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
            return notice && notice->text().startsWith(QStringLiteral("Update"));
        },
        600000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double stallMs = heartbeat.stopMs();
    auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
    if (!updated || !notice || !notice->text().startsWith(QStringLiteral("Updated: "))) {
        std::printf("home: the 256 MiB update did not succeed: %s\n",
                    notice ? notice->text().toUtf8().constData() : "(no notice)");
        return;
    }
    std::printf("home: time to update a 256 MiB app: %.1f s\n", seconds);
    std::printf("home: longest stall during a 256 MiB update: %.1f ms\n", stallMs);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    launcher_theme::applyDarkTheme(app);
    bool skipUpdate = false;
    for (int i = 1; i < argc; ++i)
        skipUpdate = skipUpdate || std::strcmp(argv[i], "--skip-update") == 0;
    // Fonts, styles and the first window cost once per process: not a figure of the list.
    listFigures(10, false);
    for (const int count : {100, 1000, 2000}) listFigures(count, true);
    if (!skipUpdate) updateFigures();
    return 0;
}
