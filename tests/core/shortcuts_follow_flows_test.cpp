// An app's shortcuts follow its flows through the one flow record that the window and the
// command line share: made for new installs when the setting asks, rewritten by an update,
// removed by an uninstall.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "common/sha256.h"
#include "files/file_ops.h"
#include "flows/running_flows.h"
#include "services/settings_service.h"
#include "services/shortcut_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

// HOME and the XDG folders in a temporary folder, so that shortcuts never reach the real
// desktop.
class ScopedHome {
public:
    // The old values are read while the members are set up, before the body overwrites them. _dir
    // is declared first, so its path is ready for the body.
    ScopedHome() : _home(qgetenv("HOME")), _config(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QByteArray::fromStdString(_dir.path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(_dir.file(".config")));
    }
    // The body of a destructor runs before the members are destroyed, so the saved values are back
    // while _dir still exists.
    ~ScopedHome() {
        qputenv("HOME", _home);
        qputenv("XDG_CONFIG_HOME", _config);
    }

private:
    TempDir _dir;
    QByteArray _home;
    QByteArray _config;
};

// Runs real flows against a local server and the default services, which find their data through
// the environment that appData and home prepare.
class ShortcutsFollowFlowsTest : public ::testing::Test {
protected:
    // Builds one release: a zip with a single file "run", served under a path with the version in
    // it, and the catalog entry that describes it. A second call with another version gives an
    // update of the same id, and the argument is what tells the two apart in a shortcut's text.
    CatalogApp app(const std::string& version, const std::string& argument) {
        const std::string archive = work.file("hello-" + version + ".zip");
        // close() has to come before the checksum below is taken, since the hash must cover the
        // finished archive.
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip).file("run", "#!/bin/sh\n").close();
        server.on("GET", "/hello-" + version + ".zip", TestResponse::file(archive));
        return CatalogApp::fromJson(
            Json{{"id", "hello"},
                 {"name", "Hello Shell"},
                 {"latest", {{"version", version}}},
                 {"install", {{"args", Json::array({argument})}}},
                 {"launch", {{"type", "executable"}, {"entry", "run"}}},
                 {"asset",
                  {{"name", "hello-" + version + ".zip"},
                   {"downloadUrl", server.url("/hello-" + version + ".zip")},
                   {"sha256", Sha256::ofFile(archive)}}}});
    }

    // Waits for both the future and the flow record, because a finished future alone does not
    // prove that the record has no active flow left. qWaitFor keeps the event loop turning, so
    // queued signals still arrive. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    void run(QFuture<void> future) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return future.isFinished() && !flows.hasActive(); }, 20000));
        // The message is built only when the check fails, so failures()[0] is read only when there
        // is one.
        ASSERT_TRUE(flows.failures().isEmpty()) << flows.failures()[0].error.toStdString();
    }

    static std::string read(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(missing)";
    }

    // appData and home stand before flows, so the environment is in place when flows is
    // constructed and lasts until after it is destroyed.
    ScopedAppDataDir appData;
    ScopedHome home;
    TestServer server;
    TempDir work;
    RunningFlows flows;
};

TEST_F(ShortcutsFollowFlowsTest, MadeForANewInstallRewrittenByAnUpdateRemovedByAnUninstall) {
    // The setting is saved through a service of its own before the install starts; the flow gets
    // no hint of it through its arguments.
    SettingsService().update([](LauncherSettings settings) {
        settings.createShortcutsForNewInstalls = true;
        return settings;
    });
    // The spy must be connected before the install starts, or it could miss the signal.
    QSignalSpy ended(&flows, &RunningFlows::ended);
    run(flows.install(app("1.0.0", "--first"), std::nullopt));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0][0].value<FlowRecord>().error.isEmpty());
    EXPECT_FALSE(ended[0][1].toBool());

    // A fresh service that shares nothing in memory with the flows: what it lists was read from
    // the record on disk.
    ShortcutService shortcuts;
    ASSERT_EQ(shortcuts.placesOf("hello"),
              (std::vector<ShortcutPlace>{ShortcutPlace::Desktop, ShortcutPlace::Menu}));
    // These paths are kept for the whole test. The update has to rewrite the same files, and after
    // the uninstall the service could no longer name them.
    const std::string desktopFile = shortcuts.pathOf("hello", ShortcutPlace::Desktop);
    const std::string menuFile = shortcuts.pathOf("hello", ShortcutPlace::Menu);
#ifndef _WIN32
    // (Windows links are read back through the shell in the Windows layer's tests.)
    EXPECT_NE(read(desktopFile).find("Name=Hello Shell\n"), std::string::npos);
    // The line break after the argument shows that nothing follows it, so a later --second has to
    // replace --first and cannot just be added behind it.
    EXPECT_NE(read(menuFile).find("/apps/hello/run --first\n"), std::string::npos)
        << read(menuFile);
#endif

    // The setting concerns new installs, yet an update must rewrite shortcuts that exist. The
    // count of two shows that none was lost or doubled.
    run(flows.update(app("1.1.0", "--second"), std::nullopt));
    EXPECT_EQ(ShortcutService().placesOf("hello").size(), 2u);
#ifndef _WIN32
    EXPECT_NE(read(menuFile).find("/apps/hello/run --second\n"), std::string::npos)
        << read(menuFile);
    EXPECT_NE(read(desktopFile).find("/apps/hello/run --second\n"), std::string::npos);
#endif

    run(flows.uninstall(QStringLiteral("hello"), QStringLiteral("hello")));
    // The files are checked apart from the record: an empty record alone would not show that they
    // were deleted.
    EXPECT_FALSE(std::filesystem::exists(file_ops::toPath(desktopFile)));
    EXPECT_FALSE(std::filesystem::exists(file_ops::toPath(menuFile)));
    EXPECT_TRUE(ShortcutService().allPlaces().empty());
}

TEST_F(ShortcutsFollowFlowsTest, NoneForANewInstallByDefault) {
    run(flows.install(app("1.0.0", "--first"), std::nullopt));
    // Proves that the install took place; without it, the empty list below would also fit an
    // install that did nothing.
    EXPECT_TRUE(StateService().load().installedApps.find("hello")->installed);
    EXPECT_TRUE(ShortcutService().allPlaces().empty());
}

}  // namespace
