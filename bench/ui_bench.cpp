// How the window keeps up: the UI thread's longest stall (a 2 ms heartbeat timer's longest gap)
// while the Catalog screen installs a large archive, while it lists catalogs of 100, 1,000 and
// 5,000 apps, and during a login; the time from a catalog's answer to its list on screen; the
// memory the listed catalog adds; and each key typed into the search of 5,000 apps, on the
// Catalog and on Home.
//
//   ui_bench [install MiB, default 256]
//
// Runs offscreen against an in-process loopback server. The login keeps its token in the
// session keyring: run it inside one, as the tests do:
//   dbus-run-session -- sh -c 'printf "x\n" |
//       gnome-keyring-daemon --unlock --components=secrets >/dev/null; build/bench/ui_bench'

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/sha256.h"
#include "flows/running_flows.h"
#include "os/credential_store.h"
#include "screens/account_dialogs.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"
#include "widgets/card_list.h"
#include "widgets/library_toolbar.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest time between two ticks of a fast timer on the UI thread.
class Heartbeat {
public:
    Heartbeat() {
        _timer.setInterval(2);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    void start() {
        _longest = {};
        _last = Clock::now();
        _timer.start();
    }
    double stopMs() {
        _timer.stop();
        return std::chrono::duration<double, std::milli>(_longest).count();
    }

private:
    QTimer _timer;
    Clock::time_point _last;
    Clock::duration _longest{};
};

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void waitFor(const std::function<bool()>& done, int ms) {
    if (!QTest::qWaitFor(done, ms)) {
        std::fprintf(stderr, "ui_bench: timed out\n");
        std::exit(1);
    }
}

Json appJson(const std::string& id, const std::string& url, const std::string& sha256) {
    return Json{{"id", id},
                {"name", "Application " + id},
                {"shortDescription", "A short description of application " + id},
                {"latest", {{"version", "1.2.3"}}},
                {"install", {{"executable", "run.sh"}}},
                {"launch", {{"type", "executable"}, {"entry", "run.sh"}}},
                {"asset", {{"name", id + ".zip"}, {"downloadUrl", url}, {"sha256", sha256}}}};
}

// Types `text` into a list's search field a key at a time: the slowest and the median key, from
// the press to the list filtered and painted.
void typingIntoSearch(const char* screen, QLineEdit* field, const QString& text) {
    field->clear();
    QCoreApplication::processEvents();
    std::vector<double> keys;
    for (const QChar c : text) {
        const auto start = Clock::now();
        QTest::keyClick(field, c.toLatin1());
        QCoreApplication::processEvents();  // the paint of the filtered list
        keys.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    field->clear();
    QCoreApplication::processEvents();
    std::sort(keys.begin(), keys.end());
    std::printf("%s search at 5000 apps, slowest key to filtered list: %.1f ms\n", screen,
                keys.back());
    std::printf("%s search at 5000 apps, median key to filtered list: %.1f ms\n", screen,
                keys[keys.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int installMiB = argc > 1 ? std::atoi(argv[1]) : 256;

    ScopedAppDataDir appData;
    // What the server's handlers read lives longer than the server: the shell still fetches
    // catalogs on the server's threads while main returns.
    std::mutex answeredMutex;
    Clock::time_point answeredAt;
    std::string catalogBody;
    TestServer server;
    TempDir work;
    CredentialStore::system()->remove();
    {
        AppState state = StateService().load();
        state.settings.apiBaseUrl = server.baseUrl();
        StateService().save(state);
    }

    // The archive: incompressible bytes, so the download carries the full size.
    const std::string archive = work.file("big.zip");
    {
        ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
        std::string bytes(static_cast<std::size_t>(installMiB) * 1024 * 1024, '\0');
        std::uint32_t seed = 1;
        for (char& c : bytes) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        builder.file("data.bin", bytes);
        builder.file("run.sh", "#!/bin/sh\n");
    }
    server.on("GET", "/files/big.zip", TestResponse::file(archive));
    const std::string digest = Sha256::ofFile(archive);

    catalogBody =
        Json{{"apps", Json::array({appJson("big", server.url("/files/big.zip"), digest)})}}.dump();
    server.on("GET", "/api/v1/catalog", [&](const TestRequest&) {
        std::lock_guard lock(answeredMutex);
        answeredAt = Clock::now();
        return TestResponse::json(catalogBody);
    });

    LauncherShell shell;
    shell.resize(1100, 720);
    shell.show();
    auto* catalog = static_cast<CatalogScreen*>(shell.screen(LauncherShell::kCatalog));
    waitFor([&] { return !catalog->isLoading() && catalog->list()->count() == 1; }, 10000);
    Heartbeat heartbeat;

    // 1. An install of the large archive, from the Install button to the notice.
    heartbeat.start();
    const auto installStart = Clock::now();
    catalog->cardAt(0)->findChild<QPushButton*>(QStringLiteral("installButton"))->click();
    waitFor([&] { return !catalog->installingId().has_value(); }, 600000);
    const double installSeconds =
        std::chrono::duration<double>(Clock::now() - installStart).count();
    std::printf("longest stall during install of %d MiB: %.1f ms\n", installMiB,
                heartbeat.stopMs());
    std::printf("install of %d MiB from the Catalog screen: %.2f s\n", installMiB, installSeconds);

    // 2. Catalogs of growing size: answer to list, stall, memory.
    for (const int count : {100, 1000, 5000}) {
        Json apps = Json::array();
        for (int i = 0; i < count; ++i) {
            apps.push_back(appJson("app" + std::to_string(i), server.url("/files/none.zip"),
                                   std::string(64, 'a')));
        }
        {
            // The shell's other screens and its update checks fetch the catalog too, on the
            // server's threads: the body changes under the lock they read it with.
            std::string body = Json{{"apps", apps}}.dump();
            std::lock_guard lock(answeredMutex);
            catalogBody = std::move(body);
        }
        const long rssBefore = rssKiB();
        Clock::time_point shownAt;
        const auto connection = QObject::connect(catalog, &CatalogScreen::rebuilt, [&] {
            if (!catalog->isLoading() && catalog->list()->count() == count) shownAt = Clock::now();
        });
        heartbeat.start();
        catalog->refreshButton()->click();
        waitFor([&] { return shownAt != Clock::time_point(); }, 60000);
        QCoreApplication::processEvents();  // the first paint of the new cards
        const double stall = heartbeat.stopMs();
        QObject::disconnect(connection);
        Clock::time_point answered;
        {
            std::lock_guard lock(answeredMutex);
            answered = answeredAt;
        }
        std::printf("longest stall while listing %d apps: %.1f ms\n", count, stall);
        std::printf("catalog of %d apps from answer to list: %.1f ms\n", count,
                    std::chrono::duration<double, std::milli>(shownAt - answered).count());
        std::printf("memory added by a catalog of %d apps: %.1f MiB\n", count,
                    (rssKiB() - rssBefore) / 1024.0);
    }

    // 2b. Typing into the search of the 5,000 apps listed last: each key, from the press to the
    // list shown again (filtered, its cards bound and painted).
    typingIntoSearch("Catalog", catalog->toolbar()->searchField(), "application 4242");

    // 2c. The same on Home, with the 5,000 apps installed.
    {
        AppState state = StateService().load();
        InstalledApps installed;
        for (int i = 0; i < 5000; ++i) {
            InstalledAppEntry entry;
            entry.version = "1.2.2";
            entry.installDir = work.file("apps/app" + std::to_string(i));
            entry.installedAt = "2026-12-01T10:00:00Z";
            installed = std::move(installed).with("app" + std::to_string(i), entry);
        }
        StateService().save(state.copyWith(std::nullopt, std::nullopt, installed));
    }
    shell.tabButton(LauncherShell::kHome)->click();
    auto* home = static_cast<HomePage*>(shell.screen(LauncherShell::kHome));
    home->refresh();
    waitFor([&] { return home->rowCount() == 5000 && home->updateAllButton()->isVisible(); },
            60000);
    typingIntoSearch("Home", home->toolbar()->searchField(), "application 4242");

    // 3. A login, from the dialog's button to the notice.
    server.on("POST", "/api/v1/auth/apikey",
              TestResponse::json(R"({"jwt":"bench-token","role":"Developer"})"));
    QMetaObject::invokeMethod(shell.accountMenu(), "aboutToShow");
    shell.accountMenu()->actions().value(0)->trigger();
    auto* dialog = shell.findChild<LoginDialog*>();
    dialog->keyField()->setText(QStringLiteral("bench-key"));
    heartbeat.start();
    dialog->loginButton()->click();
    waitFor([&] { return shell.roleText() == "Developer"; }, 30000);
    std::printf("longest stall during login: %.1f ms\n", heartbeat.stopMs());
    CredentialStore::system()->remove();
    return 0;
}
