// The window in German: every text of every screen, menu and dialog is the German one (the
// apps' names, versions and paths aside), numbers take the German
// form, the German catalogue is complete, and the launcher's language follows its setting and
// the locale variables.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QXmlStreamReader>

#include <map>
#include <set>

#include "flows/running_flows.h"
#include "launcher_language.h"
#include "screens/catalog_screen.h"
#include "screens/home/home_app_card.h"
#include "screens/home/home_page.h"
#include "screens/launcher_shell.h"
#include "screens/settings/language_settings.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/update_confirmation.h"
#include "services/install_service.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/published_catalog.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "ui/scoped_german.h"

namespace {

using namespace std::chrono_literals;

// The limit in milliseconds for the waits below. A wait ends as soon as its condition holds, so
// only a failing condition costs the full ten seconds.
constexpr int kWait = 10000;

// One entry of the translation file. `finished` is true when the translation element has no type
// attribute, so a text marked as unfinished there counts as missing.
struct Message {
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// Every message of the German catalogue, as the translator left it.
std::vector<Message> catalogue() {
    // QStringLiteral needs a string literal, so the build must define the macro as a quoted path.
    // The check on open() is an EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    QFile file(QStringLiteral(TOVIK_TS_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << TOVIK_TS_FILE;
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        // readElementText() moves the reader on to the end tag. The element tests below then still
        // see this element's name and do not match, so one pass of the loop handles one element.
        if (xml.name() == QLatin1String("name")) context = xml.readElementText();
        // The entry is added at its start tag, with the context read before it. Its source and
        // translation are child elements that come later and fill messages.back().
        if (xml.name() == QLatin1String("message")) messages.push_back({context, {}, {}, false});
        if (xml.name() == QLatin1String("source")) messages.back().source = xml.readElementText();
        if (xml.name() == QLatin1String("translation")) {
            // The attribute must be read before readElementText(), which leaves the start tag
            // behind and its attributes with it.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            messages.back().finished = type.isEmpty();
            messages.back().translation = xml.readElementText();
        }
    }
    // This also reports a translation with child elements, such as plural forms, because
    // readElementText() raises an error when it meets an element inside the text.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

// The English texts that German words differently: none of them may be seen in the German
// window, whole or as the start of a text ("Installed: " + a name).
struct EnglishTexts {
    // Texts that count as English when a widget shows exactly this and nothing more.
    std::set<QString> whole;
    // Pieces that count as English wherever they stand in a text: englishIn() looks for them with
    // contains(), not just at the start.
    std::vector<QString> prefixes;

    EnglishTexts() {
        for (const Message& message : catalogue()) {
            // A word that is the same in both languages cannot be told apart in the window, so it
            // is left out instead of being reported on every screen.
            if (message.translation == message.source) continue;
            const QString source = message.source;
            // Placeholders stand for user data: "%1 (Ctrl+%2)" is checked by its own words.
            if (source.contains(QLatin1Char('%'))) {
                // "%1 (Ctrl+%2)" splits into " (Ctrl+" and ")". The first has six characters
                // without its blank and is kept, the second has one and is dropped.
                for (const QString& part :
                     source.split(QRegularExpression(QStringLiteral("%\\d")), Qt::SkipEmptyParts)) {
                    // Very short pieces would turn up by chance inside German words or app names.
                    // The length is taken without the outer blanks, but the piece is stored with
                    // them, so they must match too.
                    if (part.trimmed().size() >= 4) prefixes.push_back(part);
                }
                // The source with its raw placeholders is not what a widget shows, so it does not
                // go into `whole`.
                continue;
            }
            whole.insert(source);
            // Such a source goes into both lists: `whole` finds the bare label, `prefixes` finds
            // it with a value after it.
            if (source.endsWith(QLatin1String(": "))) prefixes.push_back(source);
        }
    }

    // Why the text is English, or "" when it is not.
    QString englishIn(const QString& text) const {
        if (text.isEmpty()) return {};
        // The whole text is looked up first, so that the failure message names the full English
        // source rather than a piece of it.
        if (whole.count(text)) return text;
        for (const QString& part : prefixes) {
            if (text.contains(part)) return part;
        }
        return {};
    }
};

// Every text a person can see or hear of the widget: its text, tooltip, accessible name and
// description, placeholder, the items of a list, the entries of a menu.
QStringList textsOf(QWidget* widget) {
    QStringList texts{widget->toolTip(), widget->accessibleName(), widget->accessibleDescription()};
    // Only a top-level widget shows its title, so a title set on a child is not collected.
    if (widget->isWindow()) texts << widget->windowTitle();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->placeholderText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) texts << plain->toPlainText();
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        // The items that are not selected are collected too, since a person sees them when the
        // list is opened.
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    }
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        // An action without a tooltip of its own returns one made from its text, so the same
        // English entry can be reported twice.
        for (const QAction* action : menu->actions()) texts << action->text() << action->toolTip();
    }
    return texts;
}

// Keeps what the window tests share: a data folder and a local catalog server, the list of English
// texts to look for, and a count of the widgets walked.
class GermanWindowTest : public ::testing::Test {
protected:
    // Puts the test server's address into the saved settings before the test body builds a screen,
    // so that the screens load from the local catalog.
    void SetUp() override {
        AppState state = states.load();
        states.save(state.copyWith(state.settings.copyWith(server.baseUrl())));
    }
    // Tasks still in the thread pool may use the server or the temporary folders. Those are
    // members and are destroyed after TearDown(), so the wait has to be here.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // Every English text found in the window and its open menus and dialogs, as
    // "where: widget "text" (English word)".
    std::vector<std::string> englishTextsIn(QWidget* window, const std::string& where) {
        std::vector<std::string> found;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren() goes through all levels below the window but leaves out the window
        // itself, whose title must be checked as well. Visibility is not asked for, so hidden
        // children are walked too.
        widgets.push_front(window);
        for (QWidget* widget : widgets) {
            for (const QString& text : textsOf(widget)) {
                const QString english = english_.englishIn(text);
                if (english.isEmpty()) continue;
                found.push_back(where + ": " + widget->metaObject()->className() + " \"" +
                                text.toStdString() + "\" (\"" + english.toStdString() + "\")");
            }
        }
        return found;
    }

    void expectGerman(QWidget* window, const std::string& where) {
        const std::vector<std::string> found = englishTextsIn(window, where);
        // The list is joined by a lambda that is called on the spot. The streamed part of an
        // EXPECT is evaluated only on failure, so a passing check does not build the text.
        EXPECT_TRUE(found.empty()) << [&] {
            std::string all;
            for (const std::string& line : found) all += line + "\n";
            return all;
        }();
        // Counted whether the check passes or not, so that the total tells how many places were
        // looked at, not how many were right.
        ++_walked;
    }

    ScopedAppDataDir appData;
    TestServer server;
    TempDir files;
    // Members are built in the order they are declared: the catalog takes the server and a folder
    // from `files`, so both must stand above it.
    PublishedCatalog catalog{server, files.file("served")};
    StateService states;
    EnglishTexts english_;
    int _walked = 0;
};

TEST_F(GermanWindowTest, TheGermanCatalogueTranslatesEveryTextOfTheLauncher) {
    const std::vector<Message> messages = catalogue();
    // Without a lower limit an empty or cut-off file would let the loop below pass without
    // checking much.
    ASSERT_GT(messages.size(), 200u);
    for (const Message& message : messages) {
        const std::string what =
            message.context.toStdString() + ": \"" + message.source.toStdString() + "\"";
        EXPECT_TRUE(message.finished) << what;
        EXPECT_FALSE(message.translation.isEmpty()) << what;
        // The same placeholders in the German text.
        for (const char* mark : {"%1", "%2", "%3"}) {
            // Compares whether a placeholder occurs, not where or how often, because German may
            // need another word order.
            EXPECT_EQ(message.source.contains(QLatin1String(mark)),
                      message.translation.contains(QLatin1String(mark)))
                << what;
        }
    }
}

TEST_F(GermanWindowTest, EveryScreenMenuAndDialogSpeaksGerman) {
    // Must live until the end of the test, since texts are looked up while the widgets are built
    // and again when they change.
    const ScopedGerman german;
    ASSERT_EQ(german.translators(), 2);

    // An app with a kept previous version and an update, one in the catalog only, and one
    // whose download fails.
    InstallService(states, std::nullopt).installApp(catalog.publish("notes", "Notes", "1.0.0"));
    // After 1.0.0 and this update, 1.1.0 is installed and 1.0.0 is kept. Publishing 1.2.0 next
    // without installing it is what gives the card its Update button.
    InstallService(states, std::nullopt).updateApp(catalog.publish("notes", "Notes", "1.1.0"));
    catalog.publish("notes", "Notes", "1.2.0");
    catalog.publish("paint", "Paint", "2.0.0", {}, 2 * 1000 * 1000);
    catalog.publish("broken", "Broken", "1.0.0");
    catalog.shapeDownload(
        "broken", [](TestResponse& response) { response = TestResponse::text(404, "gone"); });

    LauncherShell shell;
    shell.resize(640, 480);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    EXPECT_EQ(shell.tabButton(LauncherShell::kHome)->text(), "Start");
    EXPECT_EQ(shell.tabButton(LauncherShell::kCatalog)->text(), "Katalog");
    EXPECT_EQ(shell.tabButton(LauncherShell::kDownloads)->text(), "Downloads");
    EXPECT_EQ(shell.tabButton(LauncherShell::kSettings)->text(), "Einstellungen");
    EXPECT_EQ(shell.accountButton()->text(), "Gast");

    auto* home = static_cast<HomePage*>(shell.screen(LauncherShell::kHome));
    // The card comes with the first load and its Update button with the catalog's answer, so the
    // condition has to bear a card that is still null.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return home->card("notes") && home->card("notes")->updateButton()->isVisible(); },
        kWait));
    EXPECT_EQ(home->card("notes")->updateButton()->text(), "Aktualisieren");
    expectGerman(&shell, "Home");
    home->showCardMenu(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->cardMenu()->isVisible(); }, kWait));
    // The size of the kept version comes in the German number form.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QAction* action : home->cardMenu()->actions()) {
                // The entry shows "…" until the size is measured. Walking the menu earlier would
                // miss the finished text with its number.
                if (action->text().startsWith(QLatin1String("Vorherige Version entfernen (")) &&
                    !action->text().contains(QStringLiteral("…"))) {
                    return true;
                }
            }
            return false;
        },
        kWait));
    expectGerman(home->cardMenu(), "Home card menu");
    home->cardMenu()->hide();
    home->card("notes")->uninstallButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->uninstallDialog(); }, kWait));
    expectGerman(home->uninstallDialog(), "Uninstall dialog");
    // Rejected, so that "notes" stays installed for the screens that follow.
    home->uninstallDialog()->reject();

    shell.tabButton(LauncherShell::kCatalog)->click();
    auto* catalogScreen = static_cast<CatalogScreen*>(shell.screen(LauncherShell::kCatalog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogScreen->catalog().has_value(); }, kWait));
    // The catalog having a value does not yet mean that its cards are up, so the event loop gets a
    // moment more.
    QTest::qWait(50);
    expectGerman(&shell, "Catalog");
    // Installing: the progress on its card; the broken one fails.
    catalog.shapeDownload("paint", [](TestResponse& response) {
        // 16384 bytes every 20 ms is about 819 kB per second, slow enough to read the card while
        // the download still runs.
        response.chunkSize = 16 * 1024;
        response.chunkDelay = 20ms;
    });
    // The screen starts one install at a time: the broken one goes through the flows.
    bool clicked = false;
    // Presses the first visible install button among three cards, one for each published app. The
    // wait below needs that app to be "paint", as nothing else here starts it.
    for (int i = 0; i < 3 && !clicked; ++i) {
        QWidget* card = catalogScreen->cardAt(i);
        auto* install = card ? card->findChild<QPushButton*>("installButton") : nullptr;
        if (install && install->isVisible()) {
            install->click();
            clicked = true;
        }
    }
    ASSERT_TRUE(clicked);
    (void)shell.flows()->install(catalog.app("broken"), std::nullopt);
    // Waits for the time estimate, not just for the flow, so that the text with the remaining time
    // is on the card when it is walked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto record = shell.flows()->activeFor("paint");
            return record && record->secondsLeft.has_value();
        },
        kWait));
    expectGerman(&shell, "Catalog installing");
    // What closing the window asks meanwhile.
    EXPECT_EQ(shell.flows()->quitQuestion(), "Eine Installation läuft. Trotzdem beenden?");

    shell.tabButton(LauncherShell::kDownloads)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.flows()->failures().isEmpty(); }, kWait));
    QTest::qWait(50);
    // The failure in the window's words, its status from the server.
    const auto* failure = shell.findChild<QLabel*>(QStringLiteral("flowError"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "Download fehlgeschlagen: 404");
    expectGerman(&shell, "Downloads");
    // Ends the slow "paint" download, which would otherwise go on behind the remaining checks.
    // waitForAll() gives the canceled flow up to ten seconds to finish.
    shell.flows()->cancelAll();
    shell.flows()->waitForAll(10s);

    shell.tabButton(LauncherShell::kSettings)->click();
    auto* settings = static_cast<SettingsScreen*>(shell.screen(LauncherShell::kSettings));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->language()->isEnabled(); }, kWait));
    expectGerman(&shell, "Settings");

    // The account menu and the login dialog, the last launch's log.
    shell.accountMenu()->popup(shell.accountButton()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.accountMenu()->isVisible(); }, kWait));
    expectGerman(shell.accountMenu(), "Account menu");
    ASSERT_FALSE(shell.accountMenu()->actions().isEmpty());
    EXPECT_EQ(shell.accountMenu()->actions().front()->text(), "Anmelden");
    // Opens the login dialog without blocking. It stays open while the log button is clicked from
    // code, so both dialogs can be counted together.
    shell.accountMenu()->actions().front()->trigger();
    shell.accountMenu()->hide();
    shell.logButton()->click();
    int dialogs = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Starts again from zero on each poll, otherwise the same dialog would be counted
            // twice and the wait could end with one dialog open.
            dialogs = 0;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QDialog*>(top) && top->isVisible()) ++dialogs;
            }
            return dialogs >= 2;
        },
        kWait));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
            expectGerman(dialog, std::string("Dialog ") + dialog->metaObject()->className());
            dialog->reject();
        }
    }
    // The launcher update's question, as Settings asks it.
    UpdateConfirmation confirmation(QStringLiteral("2.0.0"), nullptr);
    expectGerman(&confirmation, "Update confirmation");
    EXPECT_EQ(confirmation.title(), "Update installieren");
    EXPECT_EQ(confirmation.message(),
              "Auf 2.0.0 aktualisieren? Der Launcher wird beendet und neu gestartet.");
    // Home, its card menu, the uninstall dialog, Catalog twice, Downloads, Settings, the account
    // menu, two dialogs and the update question make 11. A place that is skipped, or an extra
    // dialog, changes the count.
    EXPECT_EQ(_walked, 11);
}

TEST_F(GermanWindowTest, NumbersSizesAndDatesTakeTheChosenLanguagesForm) {
    EXPECT_EQ(formatBytes(1500000), "1.50 MB");
    {
        const ScopedGerman german;
        EXPECT_EQ(formatBytes(1500000), "1,50 MB");
        EXPECT_EQ(formatBytes(24000000), "24,0 MB");
        // A default QLocale takes the application's default locale, so this shows that the scope
        // changes that locale as well as the texts.
        EXPECT_EQ(QLocale().toString(QDate(2027, 1, 5), QLocale::LongFormat),
                  "Dienstag, 5. Januar 2027");
    }
    // Checked after the scope has closed: the decimal point must be back, so that German does not
    // leak into later tests.
    EXPECT_EQ(formatBytes(24000000), "24.0 MB");
}

// One row of the language table. `system` is passed in as a value, so the result does not depend
// on the machine, and `name` becomes part of the test's name, so it may hold no blanks.
struct LanguageCase {
    const char* name;
    std::string setting;
    QLocale system;
    QLocale::Language expected;
};

class LauncherLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LauncherLanguageTest, FollowsTheSettingAndForSystemTheLocale) {
    // Compares the language and not the territory, so an Austrian system passes with whatever
    // German locale is chosen.
    EXPECT_EQ(LauncherLanguage::localeFor(GetParam().setting, GetParam().system).language(),
              GetParam().expected);
}

// With "system" the locale decides: German from Germany or Austria gives German, French and C give
// English. "en" and "de" win over the system, and the unknown "fr" gives English even on a German
// one.
INSTANTIATE_TEST_SUITE_P(
    Settings, LauncherLanguageTest,
    ::testing::Values(
        LanguageCase{"SystemGerman", "system", QLocale(QLocale::German, QLocale::Germany),
                     QLocale::German},
        LanguageCase{"SystemAustrian", "system", QLocale(QLocale::German, QLocale::Austria),
                     QLocale::German},
        LanguageCase{"SystemFrench", "system", QLocale(QLocale::French), QLocale::English},
        LanguageCase{"SystemC", "system", QLocale::c(), QLocale::English},
        LanguageCase{"EnglishOnAGermanSystem", "en", QLocale(QLocale::German), QLocale::English},
        LanguageCase{"GermanOnAnEnglishSystem", "de", QLocale(QLocale::English), QLocale::German},
        LanguageCase{"UnknownSetting", "fr", QLocale(QLocale::German), QLocale::English}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(GermanWindowTest, TheLanguageChosenInSettingsIsSavedForTheNextStart) {
    LanguageSettings section;
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.isEnabled(); }, kWait));
    QComboBox* box = section.languageBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "System");
    EXPECT_EQ(box->itemText(1), "English");
    EXPECT_EQ(box->itemText(2), "Deutsch");
    EXPECT_EQ(box->currentIndex(), 0);
    bool saved = false;
    QObject::connect(&section, &LanguageSettings::saved, [&] { saved = true; });
    box->setCurrentIndex(2);
    // Changing the index from code does not emit activated(), which stands for a person's choice,
    // so the test emits it itself.
    emit box->activated(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, kWait));
    // A new service loads the settings again, so the value comes from what was saved and not from
    // the section's own state.
    EXPECT_EQ(SettingsService().load().language, "de");
    // What the launcher takes at its next start.
    EXPECT_EQ(LauncherLanguage::localeFor(SettingsService().load().language).language(),
              QLocale::German);
}

}  // namespace
