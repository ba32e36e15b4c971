/*
 * Drives ShortcutService against temporary folders and checks both what it answers and what lies
 * on disk. Its constructor takes a base folder, where the record shortcuts.json lives, and the two
 * folders that receive the shortcut files. The tests create shortcuts from an installed app's
 * entry, then refresh or remove them, and compare placesOf, pathOf and allPlaces with the files.
 * On systems other than Windows the text of the .desktop files is checked too, and one test has
 * gio start such a file, so that quoting is proved by a real reader. Expected programs and working
 * folders come partly from LaunchService, which ties a shortcut to what a launch would run.
 */
#include "services/shortcut_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>
#include <thread>

#include "errors.h"
#include "files/file_ops.h"
#include "services/launch_service.h"
#include "support/awkward_arguments.h"
#include "support/path_text.h"
#include "support/report_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Whether the file is there. Not QFileInfo: on Windows it follows a .lnk to its program.
bool present(const std::string& path) { return std::filesystem::exists(file_ops::toPath(path)); }

// The service under test writes only below the fixture's own temporary folders, so a test can
// count files and places without meeting those of another test.
class ShortcutServiceTest : public testing::Test {
protected:
    // folders() reads desktop while the members are still being set up. That works because
    // shortcuts is declared last, after base and desktop; moving it up would hand it folders that
    // are not constructed yet.
    ShortcutServiceTest() : shortcuts(base.path(), folders()) {}

    // Two separate folders under one root, so a file that lands in the wrong place shows up in its
    // path.
    ShortcutFolders folders() const {
        return ShortcutFolders{desktop.file("Desktop"), desktop.file("applications")};
    }

    // An entry whose program and working folder are relative to installDir: for "hello" the
    // program is <apps>/hello/bin/app and the working folder <apps>/hello/work. Nothing is created
    // on disk, so most tests here also rely on create() accepting a program that does not exist.
    InstalledAppEntry entry(const std::string& folder) const {
        InstalledAppEntry e;
        e.installDir = apps.file(folder);
        e.launch.type = "executable";
        e.launch.entry = "bin/" + programFileName("app");
        e.workingDir = "work";
        // One argument that needs no quoting and one with a space that does.
        e.args = {"--greet", "two words"};
        return e;
    }

    // A file that cannot be opened gives a marker text instead of an error, so a failed comparison
    // prints "(missing)" and not an empty string.
    std::string read(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return "(missing)";
        return file.readAll().toStdString();
    }

    // Holds the service's record, shortcuts.json. It is separate from the shortcut folders, so the
    // tests can damage the record or look for it without touching a shortcut.
    TempDir base;
    TempDir desktop;
    TempDir apps;
    ShortcutService shortcuts;
};

TEST_F(ShortcutServiceTest, MakesBothPlacesAndListsThemDesktopFirst) {
    const InstalledAppEntry e = entry("hello");
    // Menu is made first on purpose: the expected list has Desktop first, so the order cannot be
    // that of creation.
    shortcuts.create("hello", e, "Hello Shell", ShortcutPlace::Menu);
    shortcuts.create("hello", e, "Hello Shell", ShortcutPlace::Desktop);
    EXPECT_EQ(shortcuts.placesOf("hello"),
              (std::vector<ShortcutPlace>{ShortcutPlace::Desktop, ShortcutPlace::Menu}));
    EXPECT_TRUE(present(shortcuts.pathOf("hello", ShortcutPlace::Desktop)));
    EXPECT_TRUE(present(shortcuts.pathOf("hello", ShortcutPlace::Menu)));
    // Compares the parent folder only, since the file name differs between platforms. Both sides
    // get forward slashes because the separators may differ on Windows.
    EXPECT_EQ(withForwardSlashes(QFileInfo(QString::fromStdString(
                                               shortcuts.pathOf("hello", ShortcutPlace::Desktop)))
                                     .path()
                                     .toStdString()),
              withForwardSlashes(desktop.file("Desktop")));
    // An id without shortcuts gives an empty list, not an error.
    EXPECT_TRUE(shortcuts.placesOf("other").empty());
    // A second service on the same base folder (the command line, another window) sees them.
    EXPECT_EQ(ShortcutService(base.path(), folders()).allPlaces().size(), 1u);
}

TEST_F(ShortcutServiceTest, RemovesItsFilesAndForgetsThem) {
    const InstalledAppEntry e = entry("hello");
    shortcuts.create("hello", e, "Hello Shell", ShortcutPlace::Desktop);
    shortcuts.create("hello", e, "Hello Shell", ShortcutPlace::Menu);
    shortcuts.create("other", entry("other"), "Other", ShortcutPlace::Desktop);
    // Both paths are taken before the removal, because pathOf gives an empty string once a place
    // is forgotten.
    const std::string desktopFile = shortcuts.pathOf("hello", ShortcutPlace::Desktop);
    const std::string menuFile = shortcuts.pathOf("hello", ShortcutPlace::Menu);
    // Removing one place must leave the other in the record; removeAll then clears what is left of
    // this id alone.
    shortcuts.remove("hello", ShortcutPlace::Desktop);
    EXPECT_FALSE(present(desktopFile));
    EXPECT_EQ(shortcuts.placesOf("hello"), std::vector<ShortcutPlace>{ShortcutPlace::Menu});
    shortcuts.removeAll("hello");
    EXPECT_FALSE(present(menuFile));
    EXPECT_TRUE(shortcuts.placesOf("hello").empty());
    // Another app's shortcut stays.
    EXPECT_EQ(shortcuts.placesOf("other"), std::vector<ShortcutPlace>{ShortcutPlace::Desktop});
    // With the last shortcut of the last app gone, the record file itself has to disappear instead
    // of staying behind as an empty document.
    shortcuts.removeAll("other");
    EXPECT_FALSE(base.exists("shortcuts.json"));
}

// Two changes meet in one refresh: the app has a new folder, and the user has deleted the menu
// file by hand. The file still there is rewritten for the new folder, while the deleted one is not
// made again and its place is dropped from the record.
TEST_F(ShortcutServiceTest, RefreshFollowsAMovedAppAndForgetsWhatTheUserDeleted) {
    shortcuts.create("hello", entry("hello"), "Hello Shell", ShortcutPlace::Desktop);
    shortcuts.create("hello", entry("hello"), "Hello Shell", ShortcutPlace::Menu);
    QFile::remove(QString::fromStdString(shortcuts.pathOf("hello", ShortcutPlace::Menu)));
    // The old folder is <apps>/hello and the new one <apps>/moved/hello. The text "<apps>/hello/"
    // does not occur in the new path, so searching for it finds only leftovers of the old one.
    const InstalledAppEntry moved = entry("moved/hello");
    shortcuts.refresh("hello", moved);
#ifndef _WIN32
    // (A link's own content is read back through the shell in the Windows layer's tests.)
    const std::string text = read(shortcuts.pathOf("hello", ShortcutPlace::Desktop));
    // The expected working folder comes from the launch code, so the shortcut and a launch cannot
    // drift apart unnoticed.
    const LaunchCommand command = LaunchService().commandFor(moved);
    EXPECT_NE(text.find(withForwardSlashes(command.workingDir)), std::string::npos) << text;
    EXPECT_EQ(text.find(withForwardSlashes(apps.file("hello/"))), std::string::npos) << text;
#endif
    EXPECT_EQ(shortcuts.placesOf("hello"), std::vector<ShortcutPlace>{ShortcutPlace::Desktop});
    EXPECT_TRUE(shortcuts.pathOf("hello", ShortcutPlace::Menu).empty());
}

// A damaged record must neither throw nor block later work: it reads as empty, and the next
// create() replaces it with one that can be read again.
TEST_F(ShortcutServiceTest, AnUnreadableRecordIsNoShortcuts) {
    base.write("shortcuts.json", "{ not json");
    EXPECT_TRUE(shortcuts.allPlaces().empty());
    shortcuts.create("hello", entry("hello"), "Hello Shell", ShortcutPlace::Desktop);
    EXPECT_EQ(shortcuts.placesOf("hello"), std::vector<ShortcutPlace>{ShortcutPlace::Desktop});
}

#ifndef _WIN32

TEST_F(ShortcutServiceTest, DesktopEntriesCarryTheLaunchAndTheIcon) {
    InstalledAppEntry e = entry("hello app");
    // The entry names no icon; the Icon line expected below comes from this file lying in the
    // install folder.
    apps.write("hello app/icon.png", "png");
    shortcuts.create("hello", e, "Hello \"Shell\"", ShortcutPlace::Desktop);
    shortcuts.create("hello", e, "Hello \"Shell\"", ShortcutPlace::Menu);
    const std::string desktopFile = shortcuts.pathOf("hello", ShortcutPlace::Desktop);
    EXPECT_EQ(desktopFile, desktop.file("Desktop/tovik-hello.desktop"));
    EXPECT_EQ(shortcuts.pathOf("hello", ShortcutPlace::Menu),
              desktop.file("applications/tovik-hello.desktop"));
    const std::string dir = apps.file("hello app");
    // The whole file is compared, so key order and line ends count as well. The folder "hello app"
    // has a space, which puts the program path in quotes in Exec, as it does "two words", while
    // --greet stays bare. Path and Icon hold the same folder without quotes, and the quotes in
    // Name stand unescaped.
    EXPECT_EQ(read(desktopFile),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Hello \"Shell\"\n"
              "Exec=\"" +
                  dir +
                  "/bin/app\" --greet \"two words\"\n"
                  "Path=" +
                  dir +
                  "/work\n"
                  "Icon=" +
                  dir +
                  "/icon.png\n"
                  "Terminal=false\n"
                  "X-Tovik-App-Id=hello\n");
    // Desktops start only the entries on the desktop that are marked executable.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(desktopFile)).isExecutable());
    // The menu copy has the same launch but stays without the executable mark.
    EXPECT_FALSE(QFileInfo(QString::fromStdString(shortcuts.pathOf("hello", ShortcutPlace::Menu)))
                     .isExecutable());
}

TEST_F(ShortcutServiceTest, APythonAppStartsUnderTheInterpreterLaunchUses) {
    InstalledAppEntry e = entry("tool");
    e.launch.type = "python";
    e.launch.entry = "main.py";
    // Without a working folder of its own, the entry leaves that choice to the launch code; only
    // the Exec line is checked here.
    e.workingDir.reset();
    e.args = {"-v"};
    shortcuts.create("tool", e, "Tool", ShortcutPlace::Menu);
    const LaunchCommand command = LaunchService().commandFor(e);
    // The interpreter comes first, then the script by its full path, then the app's own arguments.
    // The expected line has no quotes, so it fits paths that need none.
    EXPECT_NE(read(shortcuts.pathOf("tool", ShortcutPlace::Menu))
                  .find("Exec=" + command.program + " " + apps.file("tool") + "/main.py -v\n"),
              std::string::npos);
}

// The desktop folder comes from user-dirs.dirs, where $HOME stands for the home folder, so
// "$HOME/Schreibtisch" becomes <home>/Schreibtisch. The menu folder is "applications" below
// XDG_DATA_HOME.
TEST(ShortcutFoldersTest, TheDesktopFollowsXdgUserDirs) {
    TempDir home;
    home.write(".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.file(".config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.file("data")));
    // The folders are worked out while the variables point into the temporary home; the result is
    // then compared after the old values are back.
    const ShortcutFolders folders = ShortcutFolders::system();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_EQ(folders.desktop, home.file("Schreibtisch"));
    EXPECT_EQ(folders.menu, home.file("data/applications"));
}

// GLib's own reader starts the entry (gio launch): the program gets its working folder and
// every argument back exactly as Launch hands them over, however awkward.
TEST_F(ShortcutServiceTest, ADesktopStartsTheEntryAsLaunchWould) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // Without gio there is no outside reader to ask, so the test is skipped and does not count as
    // failed.
    if (gio.isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    TempDir reports;
    // The space and the dollar sign put the program path itself through the quoting, not just the
    // arguments.
    InstalledAppEntry e = entry("awk ward $app");
    QDir().mkpath(QString::fromStdString(apps.file("awk ward $app/bin")));
    QDir().mkpath(QString::fromStdString(apps.file("awk ward $app/work")));
    writeReportProgram(apps.file("awk ward $app/bin/app"), reports.file("report"));
    e.args.clear();
    for (const std::string& argument : awkwardArguments()) {
        // A line break cannot stand in an Exec key (refused when the shortcut is made).
        if (argument.find('\n') == std::string::npos && argument.find('\t') == std::string::npos) {
            e.args.push_back(argument);
        }
    }
    // In an Exec key a percent sign opens a field code, and %f would be replaced by a file. Each
    // one has to be doubled in the file for this text to come back unchanged.
    e.args.push_back("100% %f %%");
    // Characters a shell would act on must arrive as plain text.
    e.args.push_back("`id` $(id) ~ *");
    shortcuts.create("awkward", e, "Awkward", ShortcutPlace::Menu);
    QProcess launch;
    launch.start(gio, {QStringLiteral("launch"),
                       QString::fromStdString(shortcuts.pathOf("awkward", ShortcutPlace::Menu))});
    ASSERT_TRUE(launch.waitForFinished(30000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    // gio can end before the program it started has written its report, so its exit code alone is
    // not enough. The file is polled every 20 ms, for at most 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!reports.exists("report") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // The report holds the working folder on its first line and then one argument per line, in
    // order.
    std::string expected = apps.file("awk ward $app/work") + "\n";
    for (const std::string& argument : e.args) expected += argument + "\n";
    EXPECT_EQ(reports.read("report"), expected);
}

TEST_F(ShortcutServiceTest, AnArgumentADesktopEntryCannotHoldIsRefused) {
    InstalledAppEntry e = entry("hello");
    // The refusal has to come before anything is recorded: create() throws, and the id still has
    // no places afterwards.
    e.args = {"line\nbreak"};
    EXPECT_THROW(shortcuts.create("hello", e, "Hello", ShortcutPlace::Menu), LaunchException);
    EXPECT_TRUE(shortcuts.placesOf("hello").empty());
}

#endif

}  // namespace
