#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "errors.h"
#include "models/catalog.h"
#include "platform/archive_extractor.h"
#include "platform/disk_space.h"
#include "platform/sha256.h"
#include "platform/unpack_space_guard.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/flaky_file_server.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/thrown_text.h"
#include "support/tiny_filesystem.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// An archive of `size` zero bytes: a few hundred KiB on the wire, `size` unpacked.
std::string buildBomb(const std::string& path, ArchiveBuilder::Format format, std::int64_t size) {
    ArchiveBuilder(path, format)
        .largeFile("zeros.bin", size, [](char* data, std::size_t n) { std::fill_n(data, n, '\0'); })
        .close();
    return path;
}

// The launcher's downloads folder and install root on a small real filesystem.
class DiskSpaceInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk->mounted()) GTEST_SKIP() << disk->skipReason();
        AppState state = states.load();
        state.settings.downloadsDir = disk->file("downloads");
        state.settings.installRootDir = disk->file("apps");
        states.save(state);
    }

    void makeDisk(std::uint64_t bytes) { disk = std::make_unique<TinyFilesystem>(bytes); }

    CatalogApp appServedFrom(const FlakyFileServer& server, const std::string& archive,
                             const std::string& assetName) const {
        return CatalogApp::fromJson(
            Json{{"id", "demo"},
                 {"name", "Demo"},
                 {"latest", {{"version", "1.0.0"}}},
                 {"asset",
                  {{"name", assetName},
                   {"downloadUrl", server.url("/" + assetName)},
                   {"sha256", Sha256::ofFile(archive)}}}});
    }

    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TempDir outside;
    std::unique_ptr<TinyFilesystem> disk = std::make_unique<TinyFilesystem>(32 * kMiB);
};

// The announced size plus the 64 MiB margin cannot fit on a 32 MiB volume: the install is
// refused as soon as the server has announced the size, before any byte lands on the disk.
TEST_F(DiskSpaceInstallTest, TooLittleSpaceIsRefusedBeforeAnyByteIsWritten) {
    const std::string archive = buildBomb(outside.file("demo.tar.gz"), ArchiveBuilder::Format::TarGz,
                                          4 * kMiB);
    FlakyFileServer server(archive);
    const std::string error =
        thrownText([&] { InstallService(states, std::nullopt).installApp(
                             appServedFrom(server, archive, "demo.tar.gz")); });
    const std::uint64_t size = std::filesystem::file_size(archive);
    // A TAR counts three times its size unpacked; both folders share the volume.
    const std::uint64_t needed = size + 3 * size + 64 * kMiB;
    EXPECT_EQ(error.rfind("Not enough disk space: " + disk_space::sizeText(needed) + " needed, ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find(" available on " + disk->file("downloads") + "."), std::string::npos)
        << error;
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(folderListing(disk->file("downloads")).empty());
    EXPECT_TRUE(folderListing(disk->file("apps")).empty());
    EXPECT_TRUE(states.load().installedApps.empty());
}

// A ZIP's central directory announces what it unpacks to; read once the archive is whole,
// it refuses the install before unpacking starts.
TEST_F(DiskSpaceInstallTest, AZipThatAnnouncesMoreThanFitsIsRefusedBeforeUnpacking) {
    makeDisk(96 * kMiB);
    SetUp();
    const std::string archive =
        buildBomb(outside.file("demo.zip"), ArchiveBuilder::Format::Zip, 256 * kMiB);
    FlakyFileServer server(archive);
    const std::string error =
        thrownText([&] { InstallService(states, std::nullopt).installApp(
                             appServedFrom(server, archive, "demo.zip")); });
    EXPECT_EQ(error.rfind("Not enough disk space: " + disk_space::sizeText(320 * kMiB) +
                              " needed, ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find(" available on " + disk->file("apps") + "."), std::string::npos) << error;
    EXPECT_TRUE(folderListing(disk->file("apps")).empty());
    EXPECT_TRUE(states.load().installedApps.empty());
}

// An archive that unpacks to far more than it takes on the wire must not fill the disk: the
// unpacking stops while the reserve is still free and removes its temporary folder.
struct Bomb {
    const char* name;
    ArchiveBuilder::Format format;
};

class UnpackReserveTest : public ::testing::TestWithParam<Bomb> {};

TEST_P(UnpackReserveTest, StopsBeforeTheReserveAndCleansUp) {
    TinyFilesystem disk(32 * kMiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    TempDir outside;
    const std::string bomb = buildBomb(
        outside.file(std::string("bomb") + formatSuffix(GetParam().format)), GetParam().format,
        128 * kMiB);
    std::filesystem::create_directories(disk.file("apps/demo"));
    const std::string error = thrownText(
        [&] { ArchiveExtractor::extract(bomb, disk.file("apps/demo"), nullptr, 8 * kMiB); });
    EXPECT_EQ(error.rfind("Not enough disk space to unpack: ", 0), 0u) << error;
    EXPECT_NE(error.find(disk_space::sizeText(8 * kMiB) + " must stay free"), std::string::npos)
        << error;
    // The reserve was never touched, and nothing of the unpacking is left.
    EXPECT_GE(disk_space::of(disk.path()).available, 8 * kMiB);
    EXPECT_EQ(folderListing(disk.file("apps")), (std::map<std::string, bool>{{"demo", true}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackReserveTest,
                         ::testing::Values(Bomb{"Zip", ArchiveBuilder::Format::Zip},
                                           Bomb{"TarGz", ArchiveBuilder::Format::TarGz}),
                         [](const ::testing::TestParamInfo<Bomb>& info) {
                             return std::string(info.param.name);
                         });

TEST(UnpackReserve, TheLargerOfOneGibibyteAndFivePercent) {
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    EXPECT_EQ(UnpackSpaceGuard::defaultReserve(8 * kGiB), kGiB);
    EXPECT_EQ(UnpackSpaceGuard::defaultReserve(20 * kGiB), kGiB);
    EXPECT_EQ(UnpackSpaceGuard::defaultReserve(500 * kGiB), 25 * kGiB);
}

TEST(SizeText, BytesThenOneDecimal) {
    EXPECT_EQ(disk_space::sizeText(812), "812 bytes");
    EXPECT_EQ(disk_space::sizeText(4096), "4.0 KiB");
    EXPECT_EQ(disk_space::sizeText(1536 * kMiB), "1.5 GiB");
}

}  // namespace
