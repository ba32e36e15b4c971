// Updates that download only what changed: the new version built from the installed files and
// the changed entries fetched by Range gives exactly the new archive's tree (renamed, added,
// removed, changed and unchanged files, empty folders), with copies or, when no previous version
// is kept, hard links; and every way it cannot go (a manifest whose digest is not the catalog's,
// an entry the server changes, changes of more than half the archive, a tar.gz) ends in the full
// download, as before. A canceled delta update leaves the installed version as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive/archive_extractor.h"
#include "errors.h"
#include "manifest/installed_manifests.h"
#include "services/install_service.h"
#include "services/repair_service.h"
#include "services/rollback_service.h"
#include "support/file_bytes.h"
#include "support/folder_tree.h"
#include "support/manifest_apps.h"

namespace {

namespace fs = std::filesystem;

const ManifestApps::Tree kVersion1 = {
    {"run", "#!/bin/sh\necho one\n"},    {"keep.txt", "the same in both\n"},
    {"old-name.bin", noise(300000, 11)}, {"removed.txt", "only in one\n"},
    {"changed.bin", noise(100000, 12)},  {"data/unchanged.bin", noise(900000, 13)},
};

const ManifestApps::Tree kVersion2 = {
    {"run", "#!/bin/sh\necho two\n"},
    {"keep.txt", "the same in both\n"},
    {"moved/new-name.bin", noise(300000, 11)},
    {"added.txt", "new in two\n"},
    {"changed.bin", noise(100000, 14)},
    {"data/unchanged.bin", noise(900000, 13)},
    {"empty/", ""},
};

class DeltaUpdateTest : public ::testing::Test, public ManifestApps {
protected:
    void SetUp() override {
        v1 = publish("demo", "1.0", kVersion1);
        v2 = publish("demo", "2.0", kVersion2);
        InstallService(states, std::nullopt).installApp(v1);
        archives.resetCounts();
    }

    // What a fresh install of version 2 holds.
    std::map<std::string, std::string> freshTree() {
        ArchiveExtractor::extract(work.file("served/demo-2.0.zip"), work.file("fresh"));
        return folderTree(work.file("fresh"));
    }

    // Updates to `app`, noting whether only changes were downloaded.
    void update(const CatalogApp& app, const CancelToken* cancel = nullptr,
                const std::function<void(const FlowProgress&)>& onProgress = {}) {
        InstallService(states, std::nullopt)
            .updateApp(
                app,
                [&](const FlowProgress& progress) {
                    if (progress.phase == FlowPhase::Downloading && progress.changesOnly) {
                        changesOnly = true;
                        changesTotal = progress.total.value_or(-1);
                    }
                    if (onProgress) onProgress(progress);
                },
                cancel);
    }

    std::int64_t archiveSize() const {
        return static_cast<std::int64_t>(fs::file_size(work.file("served/demo-2.0.zip")));
    }

    CatalogApp v1, v2;
    bool changesOnly = false;
    std::int64_t changesTotal = 0;
};

class DeltaUpdateSharingTest : public DeltaUpdateTest, public testing::WithParamInterface<bool> {};

TEST_P(DeltaUpdateSharingTest, GivesExactlyTheNewVersionsTree) {
    const bool keepPrevious = GetParam();
    setKeepPrevious(keepPrevious);
    update(v2);
    EXPECT_TRUE(changesOnly);
    EXPECT_EQ(folderTree(appDir("demo")), freshTree());
    EXPECT_EQ(archives.wholeArchiveAnswers(), 0);
    EXPECT_GT(archives.rangeAnswers(), 0);
    EXPECT_EQ(archives.archiveBytesSent(), changesTotal);
    // Only the changed and added entries came: far less than the archive.
    EXPECT_LT(archives.archiveBytesSent(), archiveSize() / 5);
    EXPECT_EQ(states.load().installedApps.find("demo")->version, "2.0");
    const auto kept = InstalledManifests(appData.baseDir()).load("demo");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, "2.0");
    EXPECT_EQ(kept->manifest, archives.manifestOf("demo-2.0.zip"));
    EXPECT_TRUE(RepairService(states, std::nullopt).check("demo").report.intact());
#ifndef _WIN32
    EXPECT_NE(fs::status(appDir("demo") + "/run").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // A file of the new version is never shared with a kept previous version: the app may
    // write to it.
    struct stat info {};
    ASSERT_EQ(::stat((appDir("demo") + "/data/unchanged.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
#endif
    if (keepPrevious) {
        writeBytes(appDir("demo") + "/keep.txt", "changed by the app");
        EXPECT_EQ(readBytes(appDir("demo") + ".previous/keep.txt"), "the same in both\n");
    }
}

TEST_F(DeltaUpdateTest, AVersionRolledBackToIsVerifiedAgainstItsOwnList) {
    update(v2);
    RollbackService(states).rollbackApp("demo", "Demo");
    EXPECT_EQ(states.load().installedApps.find("demo")->version, "1.0");
    const RepairPlan plan = RepairService(states, std::nullopt).check("demo");
    EXPECT_TRUE(plan.report.intact());
    EXPECT_EQ(plan.installed.version, "1.0");
    EXPECT_EQ(plan.report.filesChecked, 6);
}

INSTANTIATE_TEST_SUITE_P(PreviousVersion, DeltaUpdateSharingTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Kept" : "NotKept"; });

TEST_F(DeltaUpdateTest, AManifestWhoseDigestIsNotTheCatalogsIsRefused) {
    CatalogApp lying = v2;
    lying.asset.manifestSha256 = std::string(64, '0');
    update(lying);
    EXPECT_FALSE(changesOnly);
    EXPECT_EQ(archives.wholeArchiveAnswers(), 1);
    EXPECT_EQ(archives.rangeAnswers(), 0);
    EXPECT_EQ(folderTree(appDir("demo")), freshTree());
    // Kept all the same: made from the verified archive itself.
    EXPECT_TRUE(RepairService(states, std::nullopt).check("demo").report.intact());
}

TEST_F(DeltaUpdateTest, AnEntryTheServerChangesEndsInTheFullDownload) {
    const ZipEntryRange range = *archives.manifestOf("demo-2.0.zip").find("changed.bin")->zip;
    archives.setTamper([range](std::int64_t first, std::string& body) {
        const std::int64_t at = range.dataOffset + 10 - first;
        if (at >= 0 && at < std::ssize(body)) body[static_cast<std::size_t>(at)] ^= 1;
    });
    update(v2);
    EXPECT_TRUE(changesOnly);  // tried first
    EXPECT_EQ(archives.wholeArchiveAnswers(), 1);
    EXPECT_EQ(folderTree(appDir("demo")), freshTree());
}

TEST_F(DeltaUpdateTest, ChangesOfMoreThanHalfTheArchiveAreDownloadedWhole) {
    ManifestApps::Tree most = kVersion2;
    most["data/unchanged.bin"] = noise(900000, 99);
    const CatalogApp v3 = publish("demo", "3.0", most);
    update(v3);
    EXPECT_FALSE(changesOnly);
    EXPECT_EQ(archives.wholeArchiveAnswers(), 1);
    EXPECT_EQ(archives.rangeAnswers(), 0);
}

TEST_F(DeltaUpdateTest, ATarGzUpdateIsDownloadedWhole) {
    const CatalogApp tar = publish("demo", "2.0", kVersion2, ArchiveBuilder::Format::TarGz);
    update(tar);
    EXPECT_FALSE(changesOnly);
    EXPECT_EQ(archives.wholeArchiveAnswers(), 1);
    EXPECT_EQ(readBytes(appDir("demo") + "/added.txt"), "new in two\n");
}

TEST_F(DeltaUpdateTest, ACanceledDeltaUpdateLeavesTheInstalledVersion) {
    const auto before = folderTree(appDir("demo"));
    CancelToken cancel;
    EXPECT_THROW(update(v2, &cancel,
                        [&](const FlowProgress& progress) {
                            if (progress.changesOnly) cancel.cancel();
                        }),
                 OperationCanceled);
    EXPECT_EQ(folderTree(appDir("demo")), before);
    EXPECT_EQ(states.load().installedApps.find("demo")->version, "1.0");
    for (const auto& [name, folder] : folderListing(appData.baseDir() + "/apps")) {
        EXPECT_EQ(name, "demo");
    }
    // And the next try goes through.
    update(v2);
    EXPECT_EQ(folderTree(appDir("demo")), freshTree());
}

}  // namespace
