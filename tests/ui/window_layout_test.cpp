/*
 * Measures the launcher window at its minimum size, once in English and once in German, on Home,
 * Catalog, Downloads and Settings and with the account menu open. A local server publishes one app
 * that is installed in an older version and one whose download is slowed down, so that an install
 * is in progress while the catalog is measured. For each screen the test first waits for its
 * content or lets events run, then checks the geometry of the visible buttons, line edits and
 * progress bars. The install started in the catalog is cancelled only at the end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "flows/running_flows.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "ui/scoped_german.h"
#include "widgets/app_card_frame.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWait = 10000;

// Names a widget in failure messages, for example QPushButton "Cancel". The accessible name comes
// first, then a button's text; other widgets without a name get empty quotes.
QString describe(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            name = button->text();
        }
    }
    return QStringLiteral("%1 \"%2\"").arg(widget->metaObject()->className(), name);
}

// The walk starts at the parent, so a scroll area does not count as lying inside itself.
bool inScrollArea(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
    }
    return false;
}

// Returns the nearest enclosing card, or null for a control outside any card, which then skips the
// card check.
const AppCardFrame* cardOf(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const auto* card = qobject_cast<const AppCardFrame*>(up)) return card;
    }
    return nullptr;
}

// Every control shown lies inside the window (a scrolling list's rows may lie above or below
// its view, never beside it), inside its card, and is not squeezed below its own minimum.
void expectControlsInside(QWidget* window, const std::string& where) {
    // The window's own rectangle starts at (0, 0), and controls are mapped into the same
    // coordinates. QRect::right() is left + width - 1: in a window 600 wide, a control at 500 with
    // width 100 ends at 599 and passes, while width 101 ends at 600 and fails.
    const QRect inside = window->rect();
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren also returns what sits in menus and other top-level children; window()
        // filters those out, as they are not laid out in this window.
        if (!widget->isVisible() || widget->window() != window) continue;
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QProgressBar*>(widget);
        if (!control) continue;
        ++checked;
        const QRect at(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const std::string what = where + ": " + describe(widget).toStdString();
        EXPECT_GE(at.left(), inside.left()) << what;
        EXPECT_LE(at.right(), inside.right()) << what;
        if (!inScrollArea(widget)) {
            EXPECT_GE(at.top(), inside.top()) << what;
            EXPECT_LE(at.bottom(), inside.bottom()) << what;
        }
        // Applies inside scroll areas too, since a card and its controls scroll together.
        if (const AppCardFrame* card = cardOf(widget)) {
            const QRect cardAt(card->mapTo(window, QPoint(0, 0)), card->size());
            EXPECT_TRUE(cardAt.contains(at)) << what << " sticks out of its card";
        }
        // A button's minimum hint depends on its text, so a smaller width means that the label is
        // cut off.
        if (qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << what << " is clipped";
        }
    }
    // Without this count a screen that shows no controls at all would pass.
    EXPECT_GT(checked, 0) << where;
}

// English, and German with its longer words.
class WindowLayoutTest : public ::testing::TestWithParam<bool> {
protected:
    // Members are built in this order and destroyed in reverse: the data folder comes before the
    // state service, and the server and folder before the catalog that uses them.
    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;

    void SetUp() override {
        // Changes only the server address in the saved state, before the test body creates the
        // install service and the shell.
        AppState state = states.load();
        states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    }

    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};

// At its minimum size the window still shows every control whole, a card's install progress
// and its Cancel included; the minimum itself leaves room for the tabs and the account button.
TEST_P(WindowLayoutTest, AtTheMinimumSizeEveryControlStaysInsideTheWindow) {
    // Declared before the shell, so German is in place while the widgets are built and stays until
    // they are gone.
    std::optional<ScopedGerman> german;
    if (GetParam()) german.emplace();
    InstallService(states, std::nullopt)
        .installApp(catalog.publish("tool-with-a-rather-long-identifier", "Tool", "1.0.0"));
    // The same identifier with a higher version than the installed 1.0.0, so that the installed
    // app has an update on offer.
    catalog.publish("tool-with-a-rather-long-identifier", "Tool", "1.3.0");
    catalog.publish("big", "A Big Application With A Long Name", "2.0", {}, 3 * 1024 * 1024);
    // If all 3 MiB are sent, chunks of 16 KiB make 192 chunks, and 30 ms for each adds up to
    // nearly six seconds: long enough to measure the card during the download.
    catalog.shapeDownload("big", [](TestResponse& response) {
        response.chunkSize = 16 * 1024;
        response.chunkDelay = 30ms;
    });

    LauncherShell shell;
    shell.resize(300, 200);  // asks for less than the minimum
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    EXPECT_GE(shell.minimumWidth(), 600);
    EXPECT_GE(shell.minimumHeight(), 400);
    // Qt raises a requested size to the minimum, so 300 by 200 ends up exactly at minimumSize().
    EXPECT_EQ(shell.size(), shell.minimumSize());

    auto* home = static_cast<HomePage*>(shell.screen(LauncherShell::kHome));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->finishedCatalogFetches() >= 1; }, kWait));
    // Lets pending layout events run, so that final positions are measured.
    QTest::qWait(50);
    expectControlsInside(&shell, "Home");

    shell.tabButton(LauncherShell::kCatalog)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == 1; }, kWait));
    auto* catalogScreen = static_cast<CatalogScreen*>(shell.screen(LauncherShell::kCatalog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogScreen->catalog().has_value(); }, kWait));
    QWidget* bigCard = nullptr;
    // The order of the two cards is not assumed. The tool is already installed, so the card with a
    // visible install button is the big app's.
    for (int i = 0; i < 2 && !bigCard; ++i) {
        QWidget* card = catalogScreen->cardAt(i);
        auto* install = card ? card->findChild<QPushButton*>("installButton") : nullptr;
        if (install && install->isVisible()) {
            install->click();
            bigCard = card;
        }
    }
    ASSERT_TRUE(bigCard);
    // Waits for a time estimate and not just for an active record, so the card is measured with
    // its download under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto record = shell.flows()->activeFor("big");
            return record && record->secondsLeft.has_value();
        },
        kWait));
    QTest::qWait(50);
    expectControlsInside(&shell, "Catalog installing");

    shell.tabButton(LauncherShell::kDownloads)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == 2; }, kWait));
    QTest::qWait(50);
    expectControlsInside(&shell, "Downloads");

    shell.tabButton(LauncherShell::kSettings)->click();
    QTest::qWait(100);
    expectControlsInside(&shell, "Settings");

    // The account menu opens inside the window, below its button.
    QPushButton* account = shell.accountButton();
    // popup() returns at once, unlike exec(), and takes screen coordinates; the window's rectangle
    // is mapped to the screen below for the same reason.
    shell.accountMenu()->popup(account->mapToGlobal(QPoint(0, account->height())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.accountMenu()->isVisible(); }, kWait));
    const QRect windowAt(shell.mapToGlobal(QPoint(0, 0)), shell.size());
    EXPECT_TRUE(windowAt.contains(shell.accountMenu()->geometry()))
        << shell.accountMenu()->geometry().x() << "+" << shell.accountMenu()->width() << " in "
        << windowAt.x() << "+" << windowAt.width();
    EXPECT_GT(shell.accountMenu()->geometry().top(), account->mapToGlobal(QPoint(0, 0)).y());
    shell.accountMenu()->hide();
    // The slowed download may still be running, so it is stopped before the shell and the server
    // are destroyed.
    shell.flows()->cancelAll();
    shell.flows()->waitForAll(10s);
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLayoutTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "German" : "English");
                         });

}  // namespace
