#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "archive/unpack_space_guard.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/disk_space.h"
#include "models/catalog.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/flaky_file_server.h"
#include "support/folder_tree.h"
#include "support/raw_server.h"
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

// --- sizes a server gets wrong ---------------------------------------------------------------

// Answers every request with 200 and a head that announces `contentLength` (none: a chunked
// body), then sends `bodyBytes` bytes of body, counting those the client took.
class MisSizedServer {
public:
    MisSizedServer(std::optional<std::string> contentLength, std::uint64_t bodyBytes)
        : _contentLength(std::move(contentLength)),
          _bodyBytes(bodyBytes),
          _server([this](RawServer& server, int socket) { answer(server, socket); }) {}

    std::string url(const std::string& path) const { return _server.url(path); }
    int requests() const { return _requests.load(); }
    std::uint64_t sent() const { return _sent.load(); }

private:
    void answer(RawServer& server, int socket) {
        if (!RawServer::readHead(socket)) return;
        ++_requests;
        const bool chunked = !_contentLength;
        if (!RawServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n" +
                                         (chunked ? std::string("Transfer-Encoding: chunked")
                                                  : "Content-Length: " + *_contentLength) +
                                         "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        const std::string piece(64 * 1024, 'x');
        for (std::uint64_t left = _bodyBytes; left > 0 && !server.stopping();) {
            const std::string bytes = piece.substr(0, std::min<std::uint64_t>(left, piece.size()));
            const std::string frame = chunked ? hex(bytes.size()) + "\r\n" + bytes + "\r\n" : bytes;
            if (!RawServer::send(socket, frame)) return;
            _sent += bytes.size();
            left -= bytes.size();
        }
        if (chunked) RawServer::send(socket, "0\r\n\r\n");
    }

    static std::string hex(std::size_t value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%zx", value);
        return text;
    }

    std::optional<std::string> _contentLength;
    std::uint64_t _bodyBytes;
    std::atomic<int> _requests{0};
    std::atomic<std::uint64_t> _sent{0};
    RawServer _server;  // last: its sessions use the members above
};

// An install from such a server, on the machine's own disk.
class MisSizedInstallTest : public ::testing::Test {
protected:
    CatalogApp app(const MisSizedServer& server, const std::string& assetName,
                   std::optional<std::int64_t> sizeBytes) const {
        Json asset = {{"name", assetName},
                      {"downloadUrl", server.url("/" + assetName)},
                      {"sha256", std::string(64, 'a')}};
        if (sizeBytes) asset["sizeBytes"] = *sizeBytes;
        return CatalogApp::fromJson(Json{{"id", "demo"},
                                         {"name", "Demo"},
                                         {"latest", {{"version", "1.0.0"}}},
                                         {"asset", asset}});
    }

    // Installs, noting the most bytes the download reported; returns the error text.
    std::string install(const CatalogApp& app) {
        DownloadRetryPolicy quick;
        quick.backoffBase = std::chrono::milliseconds(10);
        return thrownText([&] {
            InstallService(states, std::nullopt, quick).installApp(app, [&](const FlowProgress& p) {
                if (p.phase == FlowPhase::Downloading)
                    mostReceived = std::max(mostReceived, p.received);
            });
        });
    }

    std::string downloads() const { return appData.baseDir() + "/downloads"; }

    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    std::int64_t mostReceived = 0;
};

// A Content-Length no disk can hold, written so that 64-bit sums of the need would wrap around
// to a small number (or too large for 64 bits at all), is refused as not enough space before
// any byte is written.
struct HugeLength {
    const char* name;
    const char* contentLength;
    const char* assetName;
};

void PrintTo(const HugeLength& c, std::ostream* out) { *out << c.name; }

class HugeLengthTest : public MisSizedInstallTest,
                       public ::testing::WithParamInterface<HugeLength> {};

TEST_P(HugeLengthTest, IsRefusedAsNotEnoughSpace) {
    MisSizedServer server(GetParam().contentLength, kMiB);
    const std::string error = install(app(server, GetParam().assetName, std::nullopt));
    EXPECT_EQ(error.rfind("Not enough disk space: ", 0), 0u) << error;
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(mostReceived, 0);
    EXPECT_TRUE(folderListing(downloads()).empty());
    EXPECT_TRUE(states.load().installedApps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HugeLengthTest,
    ::testing::Values(HugeLength{"Int64MaxZip", "9223372036854775807", "demo.zip"},
                      HugeLength{"Int64MaxTarGz", "9223372036854775807", "demo.tar.gz"},
                      HugeLength{"Uint64Max", "18446744073709551615", "demo.zip"},
                      HugeLength{"PastUint64", "123456789012345678901234567890", "demo.zip"}),
    [](const ::testing::TestParamInfo<HugeLength>& info) { return std::string(info.param.name); });

// A body larger than the catalog's sizeBytes is stopped there, whether the server announced
// its length or sent it chunked without one; nothing of it is kept.
struct Oversized {
    const char* name;
    std::optional<std::string> contentLength;
    std::string error;
};

void PrintTo(const Oversized& c, std::ostream* out) { *out << c.name; }

class OversizedBodyTest : public MisSizedInstallTest,
                          public ::testing::WithParamInterface<Oversized> {};

TEST_P(OversizedBodyTest, StopsAtTheCatalogsSize) {
    constexpr std::uint64_t kBody = 64 * kMiB;
    MisSizedServer server(GetParam().contentLength, kBody);
    const std::string error = install(app(server, "demo.zip", static_cast<std::int64_t>(kMiB)));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_LE(mostReceived, static_cast<std::int64_t>(kMiB));
    // Cut off early: what the connection had buffered at most, not the whole body.
    EXPECT_LT(server.sent(), kBody / 2);
    EXPECT_TRUE(folderListing(downloads()).empty());
    EXPECT_TRUE(states.load().installedApps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, OversizedBodyTest,
    ::testing::Values(
        Oversized{"Chunked", std::nullopt,
                  "Download failed: the server sent more than the 1048576 bytes expected"},
        Oversized{"AnnouncedLonger", "67108864",
                  "Download failed: the server announced 67108864 bytes, more than the 1048576 "
                  "bytes expected"}),
    [](const ::testing::TestParamInfo<Oversized>& info) { return std::string(info.param.name); });

// A ZIP whose central directory gives each of `names` (empty, stored) the unpacked size
// `claimed` in a ZIP64 field: what a server could publish to make the sum of sizes wrap around.
std::string zipClaimingSizes(const std::vector<std::string>& names, std::uint64_t claimed) {
    std::string bytes;
    std::string directory;
    const auto put = [](std::string& out, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    for (const std::string& name : names) {
        const std::uint64_t offset = bytes.size();
        // Local header: the sizes follow the data (flag 8), so they are not compared here.
        put(bytes, 0x04034b50, 4);
        put(bytes, 45, 2);
        put(bytes, 8, 2);
        put(bytes, 0, 2);  // stored
        put(bytes, 0, 2);
        put(bytes, 0x21, 2);  // 1980-01-01
        put(bytes, 0, 4);
        put(bytes, 0, 4);
        put(bytes, 0, 4);
        put(bytes, name.size(), 2);
        put(bytes, 0, 2);
        bytes += name;
        // Data descriptor of the empty data: CRC and both sizes.
        put(bytes, 0x08074b50, 4);
        put(bytes, 0, 4);
        put(bytes, 0, 4);
        put(bytes, 0, 4);

        put(directory, 0x02014b50, 4);
        put(directory, 45, 2);
        put(directory, 45, 2);
        put(directory, 8, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0x21, 2);
        put(directory, 0, 4);
        put(directory, 0, 4);           // compressed size
        put(directory, 0xffffffff, 4);  // unpacked size: in the ZIP64 field
        put(directory, name.size(), 2);
        put(directory, 12, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, offset, 4);
        directory += name;
        put(directory, 0x0001, 2);
        put(directory, 8, 2);
        put(directory, claimed, 8);
    }
    const std::uint64_t directoryOffset = bytes.size();
    bytes += directory;
    put(bytes, 0x06054b50, 4);
    put(bytes, 0, 2);
    put(bytes, 0, 2);
    put(bytes, names.size(), 2);
    put(bytes, names.size(), 2);
    put(bytes, directory.size(), 4);
    put(bytes, directoryOffset, 4);
    put(bytes, 0, 2);
    return bytes;
}

// Four entries of 2^62 bytes each add up to 2^64, which 64-bit arithmetic turns into 0: the
// sum must stop at the largest number instead, and the install is refused before unpacking.
TEST(AnnouncedUnpackedSize, SizesThatAddUpPastSixtyFourBitsAreTheLargestNumber) {
    TempDir dir;
    writeBytes(dir.file("claims.zip"), zipClaimingSizes({"a", "b", "c", "d"}, 1ull << 62));
    EXPECT_EQ(ArchiveExtractor::announcedUnpackedSize(dir.file("claims.zip")),
              std::numeric_limits<std::uint64_t>::max());
}

TEST_F(MisSizedInstallTest, AZipWhoseSizesWrapAroundIsRefusedBeforeUnpacking) {
    TempDir served;
    const std::string archive = served.file("demo.zip");
    writeBytes(archive, zipClaimingSizes({"a", "b", "c", "d"}, 1ull << 62));
    FlakyFileServer server(archive);
    const CatalogApp app = CatalogApp::fromJson(Json{{"id", "demo"},
                                                     {"name", "Demo"},
                                                     {"latest", {{"version", "1.0.0"}}},
                                                     {"asset",
                                                      {{"name", "demo.zip"},
                                                       {"downloadUrl", server.url("/demo.zip")},
                                                       {"sha256", Sha256::ofFile(archive)}}}});
    const std::string error =
        thrownText([&] { InstallService(states, std::nullopt).installApp(app); });
    EXPECT_EQ(error.rfind("Not enough disk space: " +
                              disk_space::sizeText(std::numeric_limits<std::uint64_t>::max()) +
                              " needed, ",
                          0),
              0u)
        << error;
    EXPECT_FALSE(std::filesystem::exists(appData.baseDir() + "/apps/demo"));
    EXPECT_TRUE(states.load().installedApps.empty());
}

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
