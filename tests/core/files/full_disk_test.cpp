// Every file the launcher writes, on a real file system that is full: the write fails with the
// system's reason, and a file that is being replaced stays exactly as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

#include "archive/archive_extractor.h"
#include "files/file_ops.h"
#include "services/client_update_service.h"
#include "services/install_service.h"
#include "services/launcher_version.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/thrown_text.h"
#include "support/tiny_filesystem.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 128 KiB, half of the 256 KiB body served at /big, so that download could not fit even on the
// empty disk.
constexpr std::uint64_t kFilesystemSize = 128 * 1024;

// Returns a marker when the file cannot be opened, so that a missing file does not compare equal
// to an empty one.
std::string readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
}

// Hidden files are included so that a leftover temporary file shows up in the exact comparisons.
// Sorting by name gives those comparisons a fixed order.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder))
             .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        names.push_back(name.toStdString());
    }
    return names;
}

using Names = std::vector<std::string>;

// Points the application-support folder at the small file system.
class ScopedDataHome {
public:
    // The old value is saved in the initializer, before the body overwrites the variable.
    explicit ScopedDataHome(const std::string& path) : _previous(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path));
    }
    ~ScopedDataHome() { qputenv("XDG_DATA_HOME", _previous); }

private:
    QByteArray _previous;
};

// GoogleTest builds a new fixture object for each test, so a disk filled by one test is not the
// disk of the next.
class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a system that cannot mount the
        // disk reports skipped tests and no failures.
        if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    }
    TinyFilesystem disk{kFilesystemSize};
};

TEST_F(FullDiskTest, StateSaveFailsWithTheSystemsReasonAndKeepsTheOldFile) {
    const ScopedDataHome home(disk.path());
    StateService service(std::make_shared<MemoryCredentialStore>());
    AppState state = service.load();
    state.settings = state.settings.copyWith("https://before.example");
    // This save has to come before the disk is filled: it writes the content that must survive the
    // failed save.
    service.save(state);
    const std::string statePath = disk.file("TovikLauncher/state.json");
    const std::string before = readFile(statePath);

    disk.fill();
    // Small enough for one buffered write, which a save file would only try at its commit.
    const AppState changed = state.copyWith(state.settings.copyWith("https://after.example"));
    const std::string error = thrownText([&] { service.save(changed); });
    EXPECT_EQ(error, "Cannot write " + statePath + ": No space left on device");
    EXPECT_EQ(readFile(statePath), before);
    // The exact list shows that the failed save left no temporary file behind; the lock file is
    // expected to stay.
    EXPECT_EQ(filesIn(disk.file("TovikLauncher")), Names({"state.json", "state.lock"}));

    disk.unfill();
    // A new service has to read the file, so the old URL cannot come from the memory of the first
    // service.
    EXPECT_EQ(StateService(std::make_shared<MemoryCredentialStore>()).load().settings.apiBaseUrl,
              "https://before.example");
}

// The version file moves from the install folder into data when the version is read. If the new
// file cannot be written, the call still returns the version and the old file stays, so a later
// call with enough room can finish the move.
TEST_F(FullDiskTest, VersionFileMoveOnAFullDiskKeepsTheLegacyFile) {
    const std::string installDir = disk.file("launcher");
    // The folder is made while there is room, so that the full disk stops the writing of the file
    // and not the creation of its folder.
    QDir().mkpath(QString::fromStdString(installDir + "/data"));
    {
        // The inner scope closes the file, which flushes the buffered text before the rest of the
        // disk is filled.
        QFile legacy(QString::fromStdString(installDir + "/launcher.version"));
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("2.5.0\n");
    }
    disk.fill();
    // Supplies no version, so the "2.5.0" expected below has to come from the file.
    const auto noProductVersion = [] { return std::optional<std::string>(); };
    EXPECT_EQ(getCurrentVersion(installDir, noProductVersion), "2.5.0");
    EXPECT_EQ(readFile(installDir + "/launcher.version"), "2.5.0\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(installDir + "/data/launcher.version")));
    EXPECT_EQ(filesIn(installDir + "/data"), Names());

    disk.unfill();
    EXPECT_EQ(getCurrentVersion(installDir, noProductVersion), "2.5.0");
    // The moved file holds the version without its line break: "2.5.0\n" has become "2.5.0".
    EXPECT_EQ(readFile(installDir + "/data/launcher.version"), "2.5.0");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(installDir + "/launcher.version")));
}

// Files that are streamed to the full disk: each failure names the system's reason.
struct StreamedWrite {
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits or underscores.
    const char* name;
    // Writes into the folder on the full disk; the archive and server are prepared outside it.
    std::function<void(const std::string& folder, const std::string& archive,
                       const TestServer& server)>
        write;
};

// The source archive and the server do not use the small disk, so filling it affects only the
// destination of each write.
class FullDiskWriteTest : public ::testing::TestWithParam<StreamedWrite> {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
            .file("app/program", std::string(64 * 1024, 'p'))
            .close();
        server.on("GET", "/big", TestResponse::text(200, std::string(256 * 1024, 'b')));
    }
    TinyFilesystem disk{kFilesystemSize};
    TempDir outside;
    // Uses outside, which must stay declared above it because members are initialized in the order
    // of their declaration.
    std::string archive = outside.file("app.zip");
    TestServer server;
};

TEST_P(FullDiskWriteTest, FailsWithNoSpaceLeftOnDevice) {
    disk.fill();
    const std::string error = thrownText([&] { GetParam().write(disk.path(), archive, server); });
    EXPECT_THAT(error, HasSubstr("No space left on device"));
    // The system's reason has to stand alone: a message that also contains "Unknown error" fails.
    EXPECT_THAT(error, Not(HasSubstr("Unknown error")));
}

// Each entry becomes a test of its own, for example
// EveryStreamedFile/FullDiskWriteTest.FailsWithNoSpaceLeftOnDevice/Unpacking. A new streamed file
// needs only another entry here.
INSTANTIATE_TEST_SUITE_P(
    EveryStreamedFile, FullDiskWriteTest,
    ::testing::Values(
        StreamedWrite{"ApplicationDownload",
                      [](const std::string& folder, const std::string&, const TestServer& server) {
                          StateService state(std::make_shared<MemoryCredentialStore>());
                          InstallService(state, std::nullopt)
                              .downloadToFile(server.url("/big"), folder + "/app.zip");
                      }},
        StreamedWrite{"Unpacking",
                      [](const std::string& folder, const std::string& archive, const TestServer&) {
                          // No reserve: the disk's own "full" is what is tested here.
                          ArchiveExtractor::extract(archive, folder + "/app", nullptr, 0);
                      }},
        StreamedWrite{"UpdaterScriptCopy",
                      [](const std::string& folder, const std::string& archive, const TestServer&) {
                          // The archive serves as the source because the copy just needs an
                          // existing file outside the full disk.
                          file_ops::copyFile(archive, folder + "/updater.sh");
                      }},
        StreamedWrite{"LauncherUpdatePackage",
                      [](const std::string& folder, const std::string&, const TestServer& server) {
                          ClientUpdateService(server.baseUrl())
                              .downloadToFile(server.url("/big"), folder + "/package.zip",
                                              std::nullopt);
                      }}),
    [](const ::testing::TestParamInfo<StreamedWrite>& info) { return info.param.name; });

// A write error injected without a full disk (the file size limit) is a failed save too.
TEST(InjectedWriteError, StateSaveOverTheFileSizeLimitKeepsTheOldFile) {
    ScopedAppDataDir appData;
    StateService service(std::make_shared<MemoryCredentialStore>());
    AppState state = service.load();
    const std::string before = readFile(appData.stateFile());
    const AppState changed =
        state.copyWith(state.settings.copyWith("https://" + std::string(8192, 'a') + ".example"));
    std::string error;
    {
        // The new URL has 8 + 8192 + 8 = 8208 characters, while the limit leaves only 16 bytes
        // beyond the old size. The inner scope ends the limit before the checks, and error is
        // declared outside it to remain readable there.
        const ScopedFileSizeLimit limit(before.size() + 16);
        error = thrownText([&] { service.save(changed); });
    }
    EXPECT_EQ(error, "Cannot write " + appData.stateFile() + ": File too large");
    EXPECT_EQ(readFile(appData.stateFile()), before);
    EXPECT_EQ(filesIn(appData.baseDir()), Names({"state.json", "state.lock"}));
}

}  // namespace
