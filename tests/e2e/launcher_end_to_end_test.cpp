// The launcher's own widgets, in this process, against tovik-server run as a program on
// 127.0.0.1 with its sample data: logging in and out through the account menu, the catalog of
// the role, an install from the Catalog, a launch, an update and an uninstall from Home, and a
// token that a new signing key makes the server refuse. Real state files and the session
// keyring throughout.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "flows/running_flows.h"
#include "os/credential_store.h"
#include "screens/account_dialogs.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_app_card.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "services/api_service.h"
#include "services/state_service.h"
#include "support/temp_dir.h"
#include "support/tovik_server_process.h"
#include "theme/launcher_theme.h"
#include "widgets/card_list.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;

// Generous: the machine may be busy, and the server rescans its folder once a second.
constexpr int kWait = 60000;

const std::set<std::string> kGuestApps = {"hello-shell", "py-notes"};
const std::set<std::string> kDeveloperApps = {"hello-shell", "py-notes", "tester-tools", "studio"};

QString noticeText() {
    auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
    return notice ? notice->text() : QString();
}

QColor noticeColour() {
    QWidget* notice = currentLauncherNotice();
    return notice ? notice->property("noticeBackground").value<QColor>() : QColor();
}

std::string fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::set<std::string> idsOf(const CatalogResponse& catalog) {
    std::set<std::string> ids;
    for (const CatalogApp& app : catalog.apps) ids.insert(app.id);
    return ids;
}

bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->parentWidget()); }

// A server made from the samples, and a launcher on a fresh state pointed at it with an empty
// keyring.
class LauncherEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        setLauncherNoticeDuration(10min);
        // The sample programs open a window when they find a display: none here.
        qunsetenv("DISPLAY");
        CredentialStore::system()->remove();
        keys = initTovikServer(kServer, dataDir(), true);
        ASSERT_EQ(keys.size(), 3u);
        server = std::make_unique<TovikServerProcess>(kServer, dataDir());
        ASSERT_TRUE(server->started()) << server->errors();
        AppState state = StateService().load();
        state.settings.apiBaseUrl = server->baseUrl();
        StateService().save(state);

        shell = std::make_unique<LauncherShell>();
        shell->resize(1000, 700);
        shell->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->loadedState().has_value(); }, kWait));
        ASSERT_EQ(shell->roleText(), "Guest");
    }

    void TearDown() override {
        if (shell) {
            shell->flows()->cancelAll();
            shell->flows()->waitForAll(60s);
        }
        shell.reset();
        QThreadPool::globalInstance()->waitForDone();
        CredentialStore::system()->remove();
        setLauncherNoticeDuration(3500ms);
    }

    std::string dataDir() const { return data.file("data"); }

    // --- the app bar ---------------------------------------------------------------------

    QList<QAction*> openAccountMenu() {
        QMetaObject::invokeMethod(shell->accountMenu(), "aboutToShow");
        return shell->accountMenu()->actions();
    }

    void logIn(const std::string& role) {
        const QList<QAction*> items = openAccountMenu();
        ASSERT_EQ(items.size(), 1);
        ASSERT_EQ(items[0]->text(), "Login");
        items[0]->trigger();
        auto* dialog = shell->findChild<LoginDialog*>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->keyField(), QString::fromStdString(keys.at(role)));
        dialog->loginButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return noticeText() == QString::fromStdString("Logged in as " + role); }, kWait))
            << noticeText().toStdString();
        EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
    }

    void logOut() {
        const QList<QAction*> items = openAccountMenu();
        ASSERT_EQ(items.size(), 1);
        ASSERT_EQ(items[0]->text(), "Logout");
        items[0]->trigger();
        ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Logged out (Guest)"; }, kWait))
            << noticeText().toStdString();
    }

    void selectTab(LauncherShell::Tab tab) {
        shell->tabButton(tab)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->selectedIndex() == tab; }, kWait));
    }

    // --- the Catalog tab ----------------------------------------------------------------

    CatalogScreen* catalogScreen() const {
        return static_cast<CatalogScreen*>(shell->screen(LauncherShell::kCatalog));
    }

    std::set<std::string> listedIds() const {
        const auto& catalog = catalogScreen()->catalog();
        return catalog ? idsOf(*catalog) : std::set<std::string>{};
    }

    // Shows the Catalog tab and has it fetch the catalog again, as its refresh button does,
    // until it lists `expected`.
    void showCatalogListing(const std::set<std::string>& expected) {
        selectTab(LauncherShell::kCatalog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogScreen()->isLoading(); }, kWait));
        catalogScreen()->refreshButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !catalogScreen()->isLoading() && listedIds() == expected; }, kWait))
            << catalogScreen()->errorText().value_or("").toStdString() << " listed "
            << listedIds().size();
    }

    // The card of an app in the catalog shown, when in view.
    QWidget* catalogCard(const std::string& id) const {
        const auto& catalog = catalogScreen()->catalog();
        if (!catalog) return nullptr;
        for (size_t i = 0; i < catalog->apps.size(); ++i) {
            if (catalog->apps[i].id == id) return catalogScreen()->cardAt(static_cast<int>(i));
        }
        return nullptr;
    }

    template <typename T>
    T* catalogCardChild(const std::string& id, const char* name) const {
        QWidget* card = catalogCard(id);
        return card ? card->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // Presses Install on the app's card and waits for its notice.
    void installFromCatalog(const std::string& id, const std::string& name) {
        auto* install = catalogCardChild<QPushButton>(id, "installButton");
        ASSERT_TRUE(shown(install)) << id;
        install->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return noticeText() == QString::fromStdString("Installed: " + name); }, kWait))
            << noticeText().toStdString();
        EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shown(catalogCardChild<QWidget>(id, "installedMark")); }, kWait));
        EXPECT_FALSE(shown(catalogCardChild<QPushButton>(id, "installButton")));
    }

    // --- the Home tab -------------------------------------------------------------------

    HomePage* home() const { return qobject_cast<HomePage*>(shell->screen(LauncherShell::kHome)); }

    // Goes to Home from another tab, which loads the list and the catalog again.
    void comeBackHome() {
        if (shell->selectedIndex() == LauncherShell::kHome) selectTab(LauncherShell::kCatalog);
        const int fetches = home()->finishedCatalogFetches();
        selectTab(LauncherShell::kHome);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return home()->finishedCatalogFetches() > fetches; }, kWait));
    }

    HomeAppCard* homeCard(const std::string& id) const {
        return home()->card(QString::fromStdString(id));
    }

    // --- files and the server -----------------------------------------------------------

    std::optional<InstalledAppEntry> installedEntry(const std::string& id) const {
        const AppState state = StateService().load();
        const InstalledAppEntry* entry = state.installedApps.find(id);
        return entry ? std::optional(*entry) : std::nullopt;
    }

    // Waits until the server's guest catalog names this version of the app.
    bool serverOffers(const std::string& id, const std::string& version) const {
        return QTest::qWaitFor(
            [&] {
                try {
                    const CatalogResponse catalog =
                        ApiService(server->baseUrl(), kPlatform).fetchCatalog(std::nullopt);
                    for (const CatalogApp& app : catalog.apps) {
                        if (app.id == id && app.latest.version == version) return true;
                    }
                } catch (const std::exception&) {
                }
                return false;
            },
            kWait);
    }

    ScopedAppDataDir appData;
    TempDir data;
    std::map<std::string, std::string> keys;
    std::unique_ptr<TovikServerProcess> server;
    std::unique_ptr<LauncherShell> shell;
};

// Logging in through the account menu keeps the token in the keyring and out of the state
// file, shows the role, and lists the role's applications; logging out forgets the token and
// the catalog is the guest's again.
TEST_F(LauncherEndToEnd, LoggingInWithAKeyShowsTheRoleAndItsAppsAndLoggingOutForgetsTheToken) {
    showCatalogListing(kGuestApps);
    logIn("Developer");
    EXPECT_EQ(shell->roleText(), "Developer");
    EXPECT_EQ(shell->accountButton()->text(), "Developer");

    const std::optional<std::string> token = CredentialStore::system()->read();
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->empty());
    const std::string saved = fileText(appData.stateFile());
    EXPECT_NE(saved.find("\"role\": \"Developer\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find(*token), std::string::npos) << "the token reached state.json";
    EXPECT_EQ(saved.find(keys.at("Developer")), std::string::npos) << "the key reached state.json";
    // The server takes the kept token.
    EXPECT_EQ(idsOf(ApiService(server->baseUrl(), kPlatform).fetchCatalog(*token)), kDeveloperApps);

    showCatalogListing(kDeveloperApps);
    EXPECT_EQ(catalogScreen()->list()->count(), 4);
    for (const std::string& id : kDeveloperApps) {
        EXPECT_TRUE(shown(catalogCardChild<QPushButton>(id, "installButton"))) << id;
    }

    logOut();
    EXPECT_EQ(shell->roleText(), "Guest");
    EXPECT_EQ(shell->accountButton()->text(), "Guest");
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    EXPECT_EQ(StateService().load().auth, StateAuth::guest());
    EXPECT_EQ(openAccountMenu().value(0)->text(), "Login");
    showCatalogListing(kGuestApps);
}

// A guest installs the sample shell program from its Catalog card, starts it from Home, takes a
// version published meanwhile, and removes it.
TEST_F(LauncherEndToEnd, AnAppInstalledFromTheCatalogRunsUpdatesAndUninstallsFromHome) {
    showCatalogListing(kGuestApps);
    installFromCatalog("hello-shell", "Hello Shell");
    const std::optional<InstalledAppEntry> entry = installedEntry("hello-shell");
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->installed);
    EXPECT_EQ(entry->version, "1.2.0");
    const std::string dir = entry->installDir;
    EXPECT_EQ(fs::path(dir), fs::path(appData.baseDir()) / "apps" / "hello-shell");
    EXPECT_TRUE(fs::is_regular_file(dir + "/bin/hello.sh"));
    EXPECT_EQ(fileText(dir + "/README.txt"), "Hello Shell 1.2.0\n");

    // Launch from Home: the program itself notes its start beside itself.
    comeBackHome();
    ASSERT_EQ(home()->rowCount(), 1);
    HomeAppCard* card = homeCard("hello-shell");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleLabel()->text(), "Hello Shell");
    EXPECT_EQ(card->versionLabel()->text(), "1.2.0");
    EXPECT_FALSE(card->updateButton()->isVisible());
    const std::string started = dir + "/bin/started.txt";
    EXPECT_FALSE(fs::exists(started));
    card->launchButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Launched: hello-shell"; }, kWait))
        << noticeText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fileText(started).find(" started") != std::string::npos; }, kWait));
    EXPECT_NE(fileText(started).find("Hello Shell 1.2.0 started --greet"), std::string::npos)
        << fileText(started);

    // A new version published while the launcher runs is offered on the card and taken.
    const ServerRun published = runTovikServer(
        kServer, {"publish", dataDir(), "--app", "hello-shell", "--version", "1.3.0", "--platform",
                  kPlatform, dataDir() + "/samples/hello-shell-1.3.0.zip"});
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    ASSERT_TRUE(serverOffers("hello-shell", "1.3.0"));
    comeBackHome();
    card = homeCard("hello-shell");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->updateButton()->isVisible());
    card->updateButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Updated: Hello Shell to 1.3.0"; }, kWait))
        << noticeText().toStdString();
    EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
    EXPECT_EQ(installedEntry("hello-shell")->version, "1.3.0");
    EXPECT_EQ(fileText(dir + "/README.txt"), "Hello Shell 1.3.0\n");
    card = homeCard("hello-shell");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->versionLabel()->text(), "1.3.0");
    EXPECT_FALSE(card->updateButton()->isVisible());

    // The new version is the one that runs.
    card->launchButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fileText(started).find("Hello Shell 1.3.0 started --greet") != std::string::npos;
        },
        kWait))
        << fileText(started);

    // Uninstall, answered in its dialog.
    card->uninstallButton()->click();
    QDialog* dialog = home()->uninstallDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QPushButton* confirm = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Uninstall") confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Uninstalled: hello-shell"; }, kWait))
        << noticeText().toStdString();
    EXPECT_FALSE(fs::exists(dir));
    ASSERT_TRUE(installedEntry("hello-shell").has_value());
    EXPECT_FALSE(installedEntry("hello-shell")->installed);
    EXPECT_TRUE(home()->cards().isEmpty());
    EXPECT_TRUE(home()->emptyLabel()->isVisible());

    // And the Catalog offers it again.
    selectTab(LauncherShell::kCatalog);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(catalogCardChild<QPushButton>("hello-shell", "installButton")); },
        kWait));
}

// An app only a logged-in role may download installs with the kept token and runs.
TEST_F(LauncherEndToEnd, ADeveloperInstallsAndLaunchesAnAppAboveTheGuestRole) {
    logIn("Developer");
    showCatalogListing(kDeveloperApps);
    installFromCatalog("studio", "Tovik Studio");
    const std::optional<InstalledAppEntry> entry = installedEntry("studio");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->version, "3.0.0");
    ASSERT_TRUE(fs::is_regular_file(entry->installDir + "/studio.sh"));

    comeBackHome();
    HomeAppCard* card = homeCard("studio");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleLabel()->text(), "Tovik Studio");
    card->launchButton()->click();
    const std::string started = entry->installDir + "/started.txt";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fileText(started).find("Tovik Studio 3.0.0 started") != std::string::npos; },
        kWait))
        << fileText(started);
}

// The server restarted with a new signing key refuses the kept token: the launcher drops it,
// says so, goes back to Guest with the guest's catalog, and a new login works.
TEST_F(LauncherEndToEnd, ATokenRefusedAfterANewSigningKeyFallsBackToGuest) {
    logIn("Admin");
    showCatalogListing({"hello-shell", "py-notes", "tester-tools", "studio", "admin-console"});
    const std::optional<std::string> oldToken = CredentialStore::system()->read();
    ASSERT_TRUE(oldToken.has_value());

    const ServerRun stopped = server->stop();
    EXPECT_TRUE(stopped.normalExit);
    server.reset();
    data.write("data/signing.key", std::string(64, 'b') + "\n");
    server = std::make_unique<TovikServerProcess>(kServer, dataDir());
    ASSERT_TRUE(server->started()) << server->errors();
    // The new server listens on another port: point the launcher at it.
    StateService().update([&](const AppState& state) {
        AppState changed = state;
        changed.settings.apiBaseUrl = server->baseUrl();
        return changed;
    });
    QFuture<void> reloaded = shell->reloadState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.isFinished(); }, kWait));
    ASSERT_EQ(shell->loadedState()->settings.apiBaseUrl, server->baseUrl());
    EXPECT_EQ(shell->roleText(), "Admin");

    selectTab(LauncherShell::kCatalog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogScreen()->isLoading(); }, kWait));
    catalogScreen()->refreshButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return noticeText() == "Session expired, back to Guest"; }, kWait))
        << noticeText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !catalogScreen()->isLoading() && listedIds() == kGuestApps; }, kWait));
    EXPECT_FALSE(catalogScreen()->errorText().has_value());
    EXPECT_EQ(shell->roleText(), "Guest");
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    EXPECT_EQ(StateService().load().auth, StateAuth::guest());
    EXPECT_EQ(openAccountMenu().value(0)->text(), "Login");

    // The same key logs in again, with a token of the new key.
    logIn("Admin");
    const std::optional<std::string> newToken = CredentialStore::system()->read();
    ASSERT_TRUE(newToken.has_value());
    EXPECT_NE(newToken, oldToken);
    showCatalogListing({"hello-shell", "py-notes", "tester-tools", "studio", "admin-console"});
    logOut();
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
}

// The launcher's own update from the server's sample release, offered and installed through
// the Settings screen of a stand-in launcher copied into an install folder: the update ends
// that launcher, and the release's updater records the new version in its install folder.
// The server hands launcher packages to logged-in callers only: the stand-in runs on the state
// and the keyring of a login made here.
TEST_F(LauncherEndToEnd, TheLaunchersOwnUpdateIsOfferedAndInstalledThroughSettings) {
    logIn("Tester");
    std::string version;
    for (const auto& release : fs::directory_iterator(dataDir() + "/client/" + kPlatform)) {
        version = release.path().filename().string();
    }
    ASSERT_FALSE(version.empty());
    TempDir install;
    const std::string launcher = install.file("tovik-launcher");
    ASSERT_TRUE(QFile::copy(SETTINGS_UPDATE_PROBE, QString::fromStdString(launcher)));

    QProcess probe;
    probe.start(QString::fromStdString(launcher),
                {"update", QString::fromStdString(server->baseUrl())});
    ASSERT_TRUE(probe.waitForFinished(300000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fileText(install.file("data/launcher.version")) == version; }, kWait))
        << fileText(install.file("data/launcher.version"));
}

}  // namespace
