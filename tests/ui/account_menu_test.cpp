/*
 * Drives the app bar of a real launcher window: the account menu with its login dialog, the launch
 * log, and the tabs with their shortcuts. The fixture saves a loopback server's address into the
 * state, then shows the shell and waits until it has loaded that state. Logins go through the menu
 * and the dialog as a user's would. Their results are read back from four places: the notice, the
 * shell's role text, the state file and the credential store. The store is emptied before and
 * after each test, so no token passes from one to the next.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "os/credential_store.h"
#include "screens/account_dialogs.h"
#include "screens/launcher_shell.h"
#include "services/state_service.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "theme/launcher_theme.h"

namespace {

const char* const kLoginPath = "/api/v1/auth/apikey";

// Null while no notice is up. The two helpers below turn that into an empty text and an invalid
// colour, so a wait can poll them from the start.
QLabel* notice() { return qobject_cast<QLabel*>(currentLauncherNotice()); }

QString noticeText() { return notice() ? notice()->text() : QString(); }

// The colour comes from a dynamic property of the notice, not from its palette. The invalid colour
// returned without a notice equals none of the theme's colours.
QColor noticeColour() {
    return notice() ? notice()->property("noticeBackground").value<QColor>() : QColor();
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// A launcher pointed at a loopback server, on a fresh state and an empty keyring.
class AccountMenuTest : public ::testing::Test {
protected:
    // The order matters: a token left in the store would make the shell start logged in, and the
    // server's address must be saved before the shell is built. A fatal failure in here keeps the
    // test body from running.
    void SetUp() override {
        CredentialStore::system()->remove();
        AppState state = StateService().load();
        state.settings.apiBaseUrl = server.baseUrl();
        StateService().save(state);
        shell = std::make_unique<LauncherShell>();
        shell->resize(900, 600);
        shell->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        // The shell loads its state after it is built. Without this wait a test could open the
        // menu before the shell knows who is logged in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->loadedState().has_value(); }, 5000));
    }
    void TearDown() override {
        // The window goes while the server and the data folder it uses still exist.
        shell.reset();
        CredentialStore::system()->remove();
    }

    // The menu's items as they are built when it opens.
    QList<QAction*> openMenu() {
        // Raising the signal builds the items without putting a popup on the screen. The items fit
        // the state of this moment, so call this again after a login or a logout.
        QMetaObject::invokeMethod(shell->accountMenu(), "aboutToShow");
        return shell->accountMenu()->actions();
    }

    // Needs a shell in the Guest role, whose menu holds the single item Login. Triggering it opens
    // the dialog without blocking, so the dialog can be looked up right after. Callers still check
    // the pointer, because the expectations here do not stop them.
    LoginDialog* openLoginDialog() {
        const QList<QAction*> items = openMenu();
        EXPECT_EQ(items.size(), 1);
        EXPECT_EQ(items.value(0)->text(), "Login");
        items.value(0)->trigger();
        auto* dialog = shell->findChild<LoginDialog*>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Types the key and presses the button, no more: the request is still under way on return, and
    // the caller waits for its outcome.
    void loginWith(const QString& key) {
        LoginDialog* dialog = openLoginDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->keyField(), key);
        dialog->loginButton()->click();
    }

    // The login requests (the screens also fetch the catalog from the same server).
    std::vector<TestRequest> loginRequests() const {
        std::vector<TestRequest> logins;
        for (const TestRequest& request : server.requests()) {
            if (request.path == kLoginPath) logins.push_back(request);
        }
        return logins;
    }

    // Members are destroyed in reverse order, so the shell would go before the server and the data
    // folder even without TearDown.
    ScopedAppDataDir appData;
    TestServer server;
    std::unique_ptr<LauncherShell> shell;
};

TEST_F(AccountMenuTest, AGoodKeyLogsInAndTheMenuThenOffersLogout) {
    server.on(
        "POST", kLoginPath,
        TestResponse::json(R"({"jwt":"tok-123","role":"Developer","expiresAt":"2030-01-01"})"));
    loginWith(QStringLiteral("  demo-key \t"));
    // The notice marks the end of the login, so what follows can be read without further waits.
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Logged in as Developer"; }, 5000));
    EXPECT_EQ(noticeColour(), launcher_theme::kAccent);
    EXPECT_EQ(shell->roleText(), "Developer");
    EXPECT_EQ(shell->accountButton()->text(), "Developer");
    EXPECT_EQ(shell->accountButton()->accessibleName(), "Developer");
    ASSERT_EQ(loginRequests().size(), 1u);
    EXPECT_EQ(loginRequests()[0].body, R"({"apiKey":"demo-key"})");  // trimmed

    // The login is stored in two places: role and expiry in the state file, the token in the
    // credential store and not in the file. The search text for the role has a blank after the
    // colon, so it depends on how the file's JSON is laid out.
    const std::string saved = fileText(appData.stateFile());
    EXPECT_NE(saved.find("\"role\": \"Developer\""), std::string::npos);
    EXPECT_NE(saved.find("2030-01-01"), std::string::npos);
    EXPECT_EQ(saved.find("tok-123"), std::string::npos);
    EXPECT_EQ(CredentialStore::system()->read(), "tok-123");

    const QList<QAction*> items = openMenu();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "Logout");
}

TEST_F(AccountMenuTest, LogoutDropsTheTokenAndKeepsEverythingElse) {
    // The logged-in state is written directly, without a login request. That lets the last check
    // show that logging out sends none either. The install folder is a marker that must survive
    // the logout.
    AppState state = StateService().load();
    state.auth.jwt = "tok-9";
    state.auth.role = "Tester";
    state.settings.installRootDir = "/custom/apps";
    StateService().save(state);
    // The shell does not know of a state saved behind its back. The predicate asks for a reload on
    // each round until the new role shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shell->reloadState();
            return shell->roleText() == "Tester";
        },
        5000));

    const QList<QAction*> items = openMenu();
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(items[0]->text(), "Logout");
    items[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Logged out (Guest)"; }, 5000));
    EXPECT_EQ(shell->roleText(), "Guest");
    // nullopt means that no token is stored, which is not the same as an empty one.
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    const AppState after = StateService().load();
    EXPECT_EQ(after.auth, StateAuth::guest());
    EXPECT_EQ(after.settings.installRootDir, "/custom/apps");
    EXPECT_TRUE(loginRequests().empty());
}

// What the user sees for each way a login can go wrong; the state stays as it was.
struct FailedLogin {
    // Becomes the last part of the test's name, so it may hold just letters, digits and
    // underscores.
    const char* name;
    int status;  // 0: no server listening
    const char* body;
    const char* notice;  // the notice's start
};

// Each case runs on the whole fixture, with a shell, server and state of its own.
class FailedLoginTest : public AccountMenuTest,
                        public ::testing::WithParamInterface<FailedLogin> {};

TEST_P(FailedLoginTest, ShowsARedNoticeAndChangesNothing) {
    const FailedLogin& c = GetParam();
    // Status 0 moves the launcher to an address where the connection fails. The wait matters:
    // until the shell has taken up the new address, the login could still reach the running
    // server.
    if (c.status == 0) {
        AppState state = StateService().load();
        state.settings.apiBaseUrl = "http://127.0.0.1:1";  // nothing listens on port 1
        StateService().save(state);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                shell->reloadState();
                return shell->loadedState()->settings.apiBaseUrl == "http://127.0.0.1:1";
            },
            5000));
    } else {
        server.on("POST", kLoginPath, TestResponse::text(c.status, c.body, "application/json"));
    }
    // Read after the address change and before the login, so the comparison below covers what the
    // login does and nothing else.
    const std::string before = fileText(appData.stateFile());
    loginWith(QStringLiteral("some-key"));
    // Compares the beginning, since the rest of a connection or parsing error is not fixed. On a
    // timeout the notice that did appear is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText().startsWith(c.notice); }, 5000))
        << noticeText().toStdString();
    EXPECT_EQ(noticeColour(), launcher_theme::kRed);
    EXPECT_EQ(shell->roleText(), "Guest");
    EXPECT_EQ(fileText(appData.stateFile()), before);
    EXPECT_EQ(CredentialStore::system()->read(), std::nullopt);
    // The typed key must not turn up in the message; -1 means not found.
    EXPECT_EQ(noticeText().indexOf("some-key"), -1);
}

// A 401 gets a fixed text, and another error status is shown with its number and body. A 200 is no
// success by itself: the array "[1]" fails in the same way as a server that cannot be reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoginTest,
    ::testing::Values(FailedLogin{"RefusedKey", 401, "{}", "Invalid API key"},
                      FailedLogin{"ServerError", 500, "oops", "Auth failed: 500 oops"},
                      FailedLogin{"NotALoginDocument", 200, "[1]", "Login failed: "},
                      FailedLogin{"ServerUnreachable", 0, "", "Login failed: "}),
    [](const ::testing::TestParamInfo<FailedLogin>& info) { return std::string(info.param.name); });

TEST_F(AccountMenuTest, CancelOrABlankKeySendsNothing) {
    LoginDialog* dialog = openLoginDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Login with API key");
    EXPECT_EQ(dialog->keyField()->placeholderText(), "Enter your API key");
    EXPECT_EQ(dialog->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->keyField()->text().isEmpty());
    EXPECT_TRUE(dialog->isModal());
    // The field must take the focus without a click. That needs an active window, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->keyField()->hasFocus(); }, 2000));
    QTest::keyClicks(dialog->keyField(), QStringLiteral("secret"));
    // Turns null when the dialog is deleted, so the wait below proves that it is gone and not just
    // hidden. This also matters for the next openLoginDialog, whose search could otherwise find
    // the old dialog.
    QPointer<LoginDialog> gone = dialog;
    dialog->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));

    loginWith(QStringLiteral("   "));
    // There is no condition to wait for when nothing should happen, so a fixed pause gives a
    // wrongly sent request time to arrive.
    QTest::qWait(200);
    EXPECT_TRUE(loginRequests().empty());
    EXPECT_EQ(notice(), nullptr);

    // Escape closes it as Cancel does; Enter logs in.
    dialog = openLoginDialog();
    ASSERT_NE(dialog, nullptr);
    gone = dialog;
    QTest::keyClick(dialog->keyField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
    // The answer is set up here because the steps before it must not send a login. It has no
    // expiresAt, and the login must work without one.
    server.on("POST", kLoginPath, TestResponse::json(R"({"jwt":"t","role":"Admin"})"));
    dialog = openLoginDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->keyField(), QStringLiteral("k"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([] { return noticeText() == "Logged in as Admin"; }, 5000));
}

TEST_F(AccountMenuTest, ARoleOfGuestStillOffersLogin) {
    // The answer carries a token, yet the role decides what the menu offers.
    server.on("POST", kLoginPath, TestResponse::json(R"({"jwt":"t","role":"Guest"})"));
    loginWith(QStringLiteral("k"));
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Logged in as Guest"; }, 5000));
    EXPECT_EQ(openMenu().value(0)->text(), "Login");
}

TEST_F(AccountMenuTest, TheLaunchLogShowsItsFixedTextAndClosesOnAClickOutside) {
    shell->logButton()->click();
    auto* dialog = shell->findChild<LastLaunchLogDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Last launch log");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The dialog may be hidden or deleted when it closes. The guarded pointer lets the wait accept
    // both without touching a deleted object.
    QPointer<QDialog> open = dialog;
    QTest::mouseClick(shell->screen(0), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 2000));
}

// What a screen reader hears in the app bar.
TEST_F(AccountMenuTest, TheAppBarReadsRightToAScreenReader) {
    EXPECT_EQ(shell->logButton()->accessibleName(), "Last launch log");
    EXPECT_EQ(shell->logButton()->toolTip(), "Last launch log");
    EXPECT_NE(shell->logButton()->focusPolicy() & Qt::TabFocus, 0);
    QAccessibleInterface* account = QAccessible::queryAccessibleInterface(shell->accountButton());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(QAccessible::Name), "Guest");
    EXPECT_EQ(account->role(), QAccessible::ButtonMenu);

    // Settings is selected at once, so the loop can read the tabs without waiting.
    shell->tabButton(LauncherShell::kSettings)->click();
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(shell->tabButton(i));
        ASSERT_NE(tab, nullptr);
        // The shown tab reads "selected" (a tab is not a check box).
        EXPECT_EQ(tab->state().selected, i == LauncherShell::kSettings) << i;
        EXPECT_FALSE(tab->state().checked) << i;
        EXPECT_EQ(tab->text(QAccessible::Name), shell->tabButton(i)->text());
    }
}

TEST_F(AccountMenuTest, CtrlNumberKeysSwitchTabsLikeTheirButtons) {
    // The digit is the tab's index plus one. Ctrl+4 selects Settings at once; Ctrl+2 selects index
    // 1 after a reload, so Settings is still selected right after that key.
    QTest::keyClick(shell.get(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(shell->selectedIndex(), LauncherShell::kSettings);
    QTest::keyClick(shell.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(shell->selectedIndex(), LauncherShell::kSettings);  // after its reload
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->selectedIndex() == 1; }, 5000));
    EXPECT_TRUE(shell->tabButton(1)->isSelected());
}

}  // namespace
