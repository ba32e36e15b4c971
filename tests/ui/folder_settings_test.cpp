// The Settings screen's folders: choosing the install and downloads folders, moving the apps
// into a new install folder, and keeping the previous version after an update.
#include "screens/settings/folder_settings.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <filesystem>
#include <fstream>

#include "flows/running_flows.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/path_text.h"
#include "support/temp_dir.h"
#include "theme/launcher_theme.h"
#include "widgets/launcher_dialog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWait = 10000;

// Empty if there is no notice, or one that is not a label.
QString noticeText() {
    auto* notice = qobject_cast<QLabel*>(currentLauncherNotice());
    return notice ? notice->text() : QString();
}

// The flows and the state service are shared by the screens a test makes; the data folder is
// declared first, so it is there before them and goes last.
class FolderSettingsTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    TempDir elsewhere;
    StateService states;
    RunningFlows flows;

    void SetUp() override { setLauncherNoticeDuration(60s); }
    void TearDown() override {
        // Moves run as flows, so they are stopped and awaited before the folders they work in are
        // removed.
        flows.cancelAll();
        flows.waitForAll(10s);
        QThreadPool::globalInstance()->waitForDone();
        setLauncherNoticeDuration(3500ms);
    }

    // Makes an installed app without the install service: a folder with one file and the matching
    // state entry. For "one" that is apps/one/one.txt. The state is loaded again on each call, so
    // a second app is added to the first and does not replace it.
    void installByHand(const std::string& id) {
        const std::string folder = appData.baseDir() + "/apps/" + id;
        fs::create_directories(folder);
        std::ofstream(folder + "/" + id + ".txt") << id;
        const AppState state = states.load();
        InstalledAppEntry entry;
        entry.version = "1";
        entry.installDir = folder;
        states.save(
            state.copyWith(std::nullopt, std::nullopt, state.installedApps.with(id, entry)));
    }

    // The state is read once, here, so a test must save its apps and settings before it calls
    // this.
    std::unique_ptr<FolderSettings> makeFolders() {
        auto folders = std::make_unique<FolderSettings>();
        folders->setFlows(&flows);
        folders->showState(states.load());
        folders->resize(700, 300);
        folders->show();
        return folders;
    }

    // Stands in for the user's choice: the picker is opened by its button, but its signal is
    // emitted directly, so the path need not be selected in the dialog. The click must return
    // while the picker is open, or the next line would not be reached.
    static void choose(FolderSettings& folders, QPushButton* change, const std::string& path) {
        change->click();
        QFileDialog* picker = folders.folderPicker();
        ASSERT_TRUE(picker);
        emit picker->fileSelected(QString::fromStdString(path));
        picker->close();
    }
};

TEST_F(FolderSettingsTest, EveryControlIsFocusableAndNamedByItsText) {
    auto folders = makeFolders();
    for (QWidget* control : std::initializer_list<QWidget*>{
             folders->changeInstallRootButton(), folders->changeDownloadsButton(),
             folders->moveAllButton(), folders->keepPreviousBox()}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible);
        // Read as a Qt property, because buttons and check boxes have text() but QWidget does not.
        const QString shown = control->property("text").toString();
        EXPECT_EQ(accessible->text(QAccessible::Name), shown);
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << shown.toStdString();
    }
    EXPECT_EQ(folders->changeInstallRootButton()->text(), "Change…");
    EXPECT_EQ(folders->keepPreviousBox()->text(), "Keep the previous version after an update");
}

TEST_F(FolderSettingsTest, AnEmptySettingShowsTheDefaultFolder) {
    AppState state = states.load();
    StateSettings settings = state.settings;
    // Cleared and saved before the section is made, so that it has to work out the folders from
    // the data folder.
    settings.installRootDir.clear();
    settings.downloadsDir.clear();
    states.save(state.copyWith(settings));
    auto folders = makeFolders();
    EXPECT_EQ(folders->installRootDirText()->text().toStdString(),
              nativePath(appData.baseDir() + "/apps"));
    EXPECT_EQ(folders->downloadsDirText()->text().toStdString(),
              nativePath(appData.baseDir() + "/downloads"));
}

TEST_F(FolderSettingsTest, ANewInstallFolderIsSavedAndItsAppsCanBeMovedThere) {
    installByHand("one");
    installByHand("two");
    auto folders = makeFolders();
    EXPECT_FALSE(folders->moveAllButton()->isEnabled());  // every app is in the install folder

    const std::string library = nativePath(elsewhere.file("library"));
    choose(*folders, folders->changeInstallRootButton(), library);
    // The offer to move appears once the new folder has been chosen, and the setting is already
    // saved by then, as the next check shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders->moveAllDialog() != nullptr; }, kWait));
    EXPECT_EQ(states.load().settings.installRootDir, library);
    EXPECT_EQ(folders->installRootDirText()->text().toStdString(), library);
    EXPECT_TRUE(folders->moveAllButton()->isEnabled());
    QPushButton* moveAll = nullptr;
    // The dialog is searched by button text, as it may hold other buttons too.
    for (QPushButton* button : folders->moveAllDialog()->findChildren<QPushButton*>()) {
        if (button->text() == "Move all") moveAll = button;
    }
    ASSERT_TRUE(moveAll);
    // Each app keeps its folder name: apps/one/one.txt becomes library/one/one.txt, the entry's
    // installDir follows, and the old folder is gone.
    moveAll->click();

    ASSERT_TRUE(QTest::qWaitFor([] { return noticeText() == "Moved 2 apps"; }, kWait))
        << noticeText().toStdString();
    const AppState state = states.load();
    for (const std::string id : {"one", "two"}) {
        EXPECT_EQ(state.installedApps.find(id)->installDir, nativePath(library + "/" + id));
        EXPECT_TRUE(fs::exists(library + "/" + id + "/" + id + ".txt"));
        EXPECT_FALSE(fs::exists(appData.baseDir() + "/apps/" + id));
    }
    // Polled, as the button may be updated later than the notice. With both apps in the new folder
    // there is nothing left to move.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !folders->moveAllButton()->isEnabled(); }, kWait));

    // The downloads folder likewise; nothing is offered to move.
    const std::string downloads = nativePath(elsewhere.file("downloads"));
    choose(*folders, folders->changeDownloadsButton(), downloads);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return states.load().settings.downloadsDir == downloads; }, kWait));
    // Saving the second folder must not undo the first.
    EXPECT_EQ(states.load().settings.installRootDir, library);
}

TEST_F(FolderSettingsTest, KeepThePreviousVersionIsBoundToTheSettingsFile) {
    auto folders = makeFolders();
    QCheckBox* keep = folders->keepPreviousBox();
    // The box is disabled until its value has been read, and a click on a disabled box does
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keep->isEnabled(); }, kWait));
    EXPECT_TRUE(keep->isChecked());
    keep->click();
    // Each poll loads the file with a new service, so it passes only when the change is on disk.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !SettingsService(appData.baseDir()).load().keepPreviousVersion; }, kWait));
    EXPECT_FALSE(keep->isChecked());
    // A new screen reads it back.
    auto again = makeFolders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->keepPreviousBox()->isEnabled(); }, kWait));
    EXPECT_FALSE(again->keepPreviousBox()->isChecked());
}

}  // namespace
