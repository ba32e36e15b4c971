// Verify and repair of installed apps against the file manifest they were installed from, with
// a real loopback server: missing, changed, unreadable and extra files; the broken files fetched
// alone by Range (the bytes the server sent counted); the whole archive when the server ignores
// Range or the archive is a tar.gz; and a server that sends other bytes for an entry.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include "errors.h"
#include "manifest/file_verifier.h"
#include "manifest/installed_manifests.h"
#include "services/install_service.h"
#include "services/repair_service.h"
#include "support/file_bytes.h"
#include "support/folder_tree.h"
#include "support/manifest_apps.h"
#include "support/thrown_text.h"

namespace {

namespace fs = std::filesystem;

// Each test installs the app from the loopback server, damages the installed folder and then
// verifies or repairs it. The damage must come after installDemo, which records the intact tree
// for later comparison.
class RepairServiceTest : public ::testing::Test, public ManifestApps {
protected:
    // Version 1.0 of "demo" installed: a few files that do not compress, and small ones.
    CatalogApp installDemo(ArchiveBuilder::Format format = ArchiveBuilder::Format::Zip) {
        // The noise files make up nearly all of the archive, so the number of bytes fetched shows
        // which entries were asked for. The list has six files; empty/ is a folder and is not
        // counted as one.
        const CatalogApp app = publish("demo", "1.0",
                                       {{"run", "#!/bin/sh\necho demo\n"},
                                        {"readme.txt", "Read me.\n"},
                                        {"data/a.bin", noise(300000, 1)},
                                        {"data/b.bin", noise(200000, 2)},
                                        {"data/c.bin", noise(250000, 3)},
                                        {"lib/small.txt", std::string(50000, 's')},
                                        {"empty/", ""}},
                                       format);
        InstallService(states, std::nullopt).installApp(app);
        installedTree = folderTree(appDir("demo"));
        return app;
    }

    // Leaves one file missing and two changed. The log is a fourth difference but not a broken
    // file: it is not in the manifest, so it counts as extra and a repair must leave it alone.
    void breakThreeFiles() {
        fs::remove(appDir("demo") + "/data/a.bin");
        writeBytes(appDir("demo") + "/data/c.bin", "edited by hand");
        // Both texts are nine bytes long, so a check of sizes alone would pass this file; only its
        // content gives it away.
        writeBytes(appDir("demo") + "/readme.txt", "Read me!\n");  // same size, other bytes
        writeBytes(appDir("demo") + "/logs/today.log", "written by the app");
    }

    // The app folder's content by relative path, taken right after the install.
    std::map<std::string, std::string> installedTree;
};

TEST_F(RepairServiceTest, TheInstallKeepsItsManifestOutsideTheAppFolder) {
    installDemo();
    const auto kept = InstalledManifests(appData.baseDir()).load("demo");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, "1.0");
    EXPECT_EQ(kept->manifest.files.size(), 6u);
    EXPECT_EQ(kept->archiveUrl, server.url("/files/demo-1.0.zip"));
    // The manifest is kept under the app data folder. Inside the app folder it would itself show
    // up as an extra file.
    EXPECT_FALSE(fs::exists(appDir("demo") + "/manifests"));
    const RepairPlan plan = RepairService(states, std::nullopt).check("demo");
    EXPECT_TRUE(plan.report.intact());
    EXPECT_TRUE(plan.report.extra.empty());
    EXPECT_EQ(plan.report.filesChecked, 6);
    EXPECT_EQ(plan.downloadBytes, 0);
}

TEST_F(RepairServiceTest, VerifyListsMissingChangedUnreadableAndExtraFiles) {
    installDemo();
    breakThreeFiles();
    // A folder where a file belongs cannot be read as the file; as a user, neither can a file
    // without read permission.
    fs::remove(appDir("demo") + "/lib/small.txt");
    fs::create_directory(appDir("demo") + "/lib/small.txt");
#ifdef _WIN32
    const bool root = true;  // permissions do not make a file unreadable there
#else
    // Root can open a file whatever its permission bits say, so the case of the unreadable run
    // file is left out for root.
    const bool root = geteuid() == 0;
#endif
    if (!root) fs::permissions(appDir("demo") + "/run", fs::perms::none);

    const VerifyReport report = FileVerifier::verify(
        appDir("demo"), InstalledManifests(appData.baseDir()).load("demo")->manifest, {}, nullptr,
        3);
    EXPECT_EQ(report.missing, std::vector<std::string>{"data/a.bin"});
    // data/c.bin differs in size and readme.txt in content only; both end up in the same list.
    EXPECT_EQ(report.changed, (std::vector<std::string>{"data/c.bin", "readme.txt"}));
    std::vector<std::string> unreadable{"lib/small.txt"};
    if (!root) unreadable.insert(unreadable.begin(), "run");
    EXPECT_EQ(report.unreadable, unreadable);
    EXPECT_EQ(report.extra, std::vector<std::string>{"logs/today.log"});
    EXPECT_FALSE(report.intact());
    if (!root) fs::permissions(appDir("demo") + "/run", fs::perms::owner_all);
}

TEST_F(RepairServiceTest, VerifyReportsProgressAndStopsWhenCanceled) {
    installDemo();
    const FileManifest manifest = InstalledManifests(appData.baseDir()).load("demo")->manifest;
    VerifyProgress last;
    // Each call overwrites last, so what remains is the final report, which must have reached both
    // totals.
    FileVerifier::verify(appDir("demo"), manifest, [&](const VerifyProgress& p) { last = p; });
    EXPECT_EQ(last.filesDone, 6);
    EXPECT_EQ(last.filesTotal, 6);
    EXPECT_EQ(last.bytesDone, manifest.totalSize());
    EXPECT_EQ(last.bytesTotal, manifest.totalSize());
    CancelToken cancel;
    // The token is canceled before the call, so verify must look at it while working and throw,
    // not return a partial report.
    cancel.cancel();
    EXPECT_THROW(FileVerifier::verify(appDir("demo"), manifest, {}, &cancel), OperationCanceled);
}

TEST_F(RepairServiceTest, RepairFetchesOnlyTheBrokenEntriesByRange) {
    installDemo();
    breakThreeFiles();
    // The install has already downloaded the whole archive; without the reset those bytes would be
    // counted as the repair's.
    archives.resetCounts();
    RepairService service(states, std::nullopt);
    const RepairPlan plan = service.check("demo");
    EXPECT_EQ(plan.report.broken(),
              (std::vector<std::string>{"data/a.bin", "data/c.bin", "readme.txt"}));
    ASSERT_TRUE(plan.ranged);
    std::int64_t compressed = 0;
    for (const std::string& path : plan.report.broken()) {
        compressed += plan.installed.manifest.find(path)->zip->compressedSize;
    }
    // The plan may exceed the compressed entries by a tenth plus 64 KiB. The broken files hold
    // 300000 + 250000 + 9 = 550009 bytes; if noise keeps its size, that allows about 670500.
    EXPECT_LE(plan.downloadBytes, compressed * 11 / 10 + 65536);
    // The tighter bound: with 750000 bytes of noise in the archive, three quarters are at least
    // 562500, just above the 550009 needed. Fetching data/b.bin as well would break it.
    EXPECT_LT(plan.downloadBytes, plan.installed.manifest.archiveSize * 3 / 4);

    const RepairResult result = service.repair(plan);
    EXPECT_EQ(result.filesReplaced, 3u);
    EXPECT_TRUE(result.wholeArchiveReason.empty());
    EXPECT_EQ(archives.wholeArchiveAnswers(), 0);
    // Three counts must agree: what the repair says it downloaded, what the server sent and what
    // the plan announced beforehand.
    EXPECT_EQ(result.bytesDownloaded, archives.archiveBytesSent());
    EXPECT_EQ(result.bytesDownloaded, plan.downloadBytes);
    EXPECT_LE(archives.archiveBytesSent(), compressed * 11 / 10 + 65536);

    // Exactly the broken files are back; the app's own log stays.
    std::map<std::string, std::string> expected = installedTree;
    // folderTree lists a folder as a path with a slash at its end and empty content, so the log
    // adds two entries to the installed tree.
    expected["logs/"] = "";
    expected["logs/today.log"] = "written by the app";
    EXPECT_EQ(folderTree(appDir("demo")), expected);
    EXPECT_TRUE(service.check("demo").report.intact());
}

TEST_F(RepairServiceTest, AServerThatIgnoresRangeGetsTheWholeArchiveDownloaded) {
    installDemo();
    breakThreeFiles();
    // Set after the install, so that only the check and the repair meet a server that answers
    // without regard to Range.
    archives.setIgnoreRange(true);
    archives.resetCounts();
    RepairService service(states, std::nullopt);
    const RepairResult result = service.repair(service.check("demo"));
    EXPECT_EQ(result.wholeArchiveReason, "the server does not send parts of files");
    // The whole archive is fetched, yet only the broken files are written from it.
    EXPECT_EQ(result.filesReplaced, 3u);
    EXPECT_GE(archives.wholeArchiveAnswers(), 1);
    EXPECT_TRUE(service.check("demo").report.intact());
    EXPECT_EQ(folderTree(appDir("demo")).at("data/a.bin"), installedTree.at("data/a.bin"));
}

TEST_F(RepairServiceTest, ATarGzAppIsRepairedFromTheWholeArchive) {
    installDemo(ArchiveBuilder::Format::TarGz);
    breakThreeFiles();
    RepairService service(states, std::nullopt);
    const RepairPlan plan = service.check("demo");
    // A tar.gz is one compressed stream over all its entries, so a single file has no byte range
    // that could be unpacked alone. The plan knows this before the download and announces the full
    // archive size.
    EXPECT_FALSE(plan.ranged);
    EXPECT_EQ(plan.downloadBytes, plan.installed.manifest.archiveSize);
    const RepairResult result = service.repair(plan);
    EXPECT_EQ(result.wholeArchiveReason, "the archive cannot be fetched in parts");
    EXPECT_TRUE(service.check("demo").report.intact());
}

TEST_F(RepairServiceTest, AnEntryWithOtherBytesFromTheServerIsRefused) {
    installDemo();
    breakThreeFiles();
    const FileManifest manifest = InstalledManifests(appData.baseDir()).load("demo")->manifest;
    const ZipEntryRange range = *manifest.find("data/a.bin")->zip;
    // A stored or deflated entry with one byte of its data changed on the way.
    archives.setTamper([range](std::int64_t first, std::string& body) {
        // Turns the middle of the entry's data, an offset in the archive, into an index in this
        // answer, whose first byte lies at first. With data at 1000, a compressed size of 300000
        // and an answer from 900 on, that is 1000 + 150000 - 900 = 150100.
        const std::int64_t at = range.dataOffset + range.compressedSize / 2 - first;
        // An answer that does not cover that byte passes unchanged. XOR with a value other than
        // zero is sure to alter the byte.
        if (at >= 0 && at < std::ssize(body)) body[static_cast<std::size_t>(at)] ^= 0x55;
    });
    RepairService service(states, std::nullopt);
    const std::string message = thrownText([&] { service.repair(service.check("demo")); });
    EXPECT_NE(message.find("data/a.bin from the server does not match the manifest"),
              std::string::npos)
        << message;
    // Nothing was replaced with unchecked bytes, and no half-written file stays.
    EXPECT_FALSE(fs::exists(appDir("demo") + "/data/a.bin"));
    // The bytes of data/c.bin were not tampered with, but the failure of data/a.bin leaves this
    // file as it was too.
    EXPECT_EQ(readBytes(appDir("demo") + "/data/c.bin"), "edited by hand");
    for (const auto& [path, content] : folderTree(appDir("demo"))) {
        EXPECT_FALSE(path.ends_with(".tovik-repair")) << path;
    }
}

TEST_F(RepairServiceTest, AnAppInstalledWithoutAFileListTakesTheCatalogsTrustedOne) {
    installDemo();
    // A copy taken before the removal, to compare with what the check stores again.
    const InstalledManifest kept = *InstalledManifests(appData.baseDir()).load("demo");
    InstalledManifests(appData.baseDir()).remove("demo");
    archives.serveCatalog();
    breakThreeFiles();
    const RepairPlan plan = RepairService(states, std::nullopt).check("demo");
    EXPECT_EQ(plan.report.broken().size(), 3u);
    // The check has not only used the catalog's list but kept it, equal to the one from the
    // install.
    EXPECT_EQ(InstalledManifests(appData.baseDir()).load("demo"), kept);
}

TEST_F(RepairServiceTest, AnAppWithoutAKeptManifestCannotBeVerified) {
    installDemo();
    // Unlike in the test before, no catalog is served here, so there is no other source for the
    // list.
    InstalledManifests(appData.baseDir()).remove("demo");
    const std::string message =
        thrownText([&] { RepairService(states, std::nullopt).check("demo"); });
    EXPECT_NE(message.find("No file list is kept for demo"), std::string::npos) << message;
    // An app that was never installed gets a message of its own, apart from the one about the
    // absent list.
    EXPECT_NE(thrownText([&] {
                  RepairService(states, std::nullopt).check("nothing");
              }).find("nothing is not installed."),
              std::string::npos);
}

}  // namespace
