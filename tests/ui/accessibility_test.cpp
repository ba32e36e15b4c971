#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "screens/catalog_screen.h"
#include "screens/launcher_shell.h"
#include "services/state_service.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

// Every button a screen reader can reach: focusable by Tab, named by its visible text, or by
// its tooltip when it shows only an icon.
void expectButtonsReadable(QWidget* root, const char* where) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root)) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(face, nullptr);
        const QString name = face->text(QAccessible::Name);
        const QString expected = button->text().isEmpty() ? button->toolTip() : button->text();
        EXPECT_FALSE(expected.isEmpty()) << where << ": a button with no text and no tooltip";
        EXPECT_EQ(name, expected) << where;
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus)
            << where << ": \"" << name.toStdString() << "\" cannot be reached with Tab";
    }
}

TEST(Accessibility, EveryScreenHasReadableFocusableButtons) {
    ScopedAppDataDir appData;
    TestServer server;
    server.on("GET", "/api/v1/catalog",
              TestResponse::json(R"({"apps":[{"id":"a","name":"App A","shortDescription":"x",
                  "latest":{"version":"1.0"},"asset":{"name":"a.zip",
                  "downloadUrl":"http://127.0.0.1:1/a.zip","sha256":"00"}}]})"));
    AppState state = StateService().load();
    state.settings.apiBaseUrl = server.baseUrl();
    StateService().save(state);

    LauncherShell shell;
    shell.resize(1000, 700);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    auto* catalog = static_cast<CatalogScreen*>(shell.screen(LauncherShell::kCatalog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog->isLoading(); }, 5000));
    QTest::qWait(200);  // the other screens' first loads
    const char* names[] = {"Home", "Catalog", "Downloads", "Settings"};
    for (int i = 0; i < 4; ++i) {
        shell.tabButton(i)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.selectedIndex() == i; }, 5000));
        QTest::qWait(100);
        expectButtonsReadable(&shell, names[i]);
    }
}

}  // namespace
