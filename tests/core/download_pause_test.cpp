#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cancel_token.h"
#include "common/sha256.h"
#include "errors.h"
#include "models/catalog.h"
#include "net/download_rate_limit.h"
#include "services/download_retry.h"
#include "services/flow_turn.h"
#include "services/install_service.h"
#include "services/partial_download_record.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/flaky_file_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

DownloadRetryPolicy fastPolicy() {
    DownloadRetryPolicy policy;
    policy.backoffBase = 10ms;
    policy.stallLimit = 1s;
    return policy;
}

// An app whose 1 MiB archive comes from a loopback server, slowly enough under a speed limit
// that a pause lands in the middle of its download.
class DownloadPauseTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TempDir work;
    std::string archive = work.file("demo.zip");
    std::unique_ptr<FlakyFileServer> server;
    DownloadRateLimit limit;
    CancelToken pause;

    void SetUp() override {
        states.load();
        ArchiveBuilder(archive, ArchiveBuilder::Format::Zip)
            .file("bin/app.exe", "program")
            .file("data.bin", noise(1024 * 1024))
            .close();
        server = std::make_unique<FlakyFileServer>(archive);
    }

    std::string downloads() const { return appData.baseDir() + "/downloads"; }
    std::string partial() const { return downloads() + "/demo.part"; }
    std::string record() const { return downloads() + "/demo.part.json"; }
    std::int64_t archiveSize() const { return static_cast<std::int64_t>(fs::file_size(archive)); }

    static CatalogApp appOf(const std::string& url, const std::string& file,
                            const std::string& version) {
        return CatalogApp::fromJson(
            Json{{"id", "demo"},
                 {"name", "Demo"},
                 {"latest", {{"version", version}}},
                 {"launch", {{"type", "executable"}, {"entry", "bin/app.exe"}}},
                 {"asset",
                  {{"name", "demo.zip"}, {"downloadUrl", url}, {"sha256", Sha256::ofFile(file)}}}});
    }
    CatalogApp demo() const { return appOf(server->url("/files/demo.zip"), archive, "1.0.0"); }

    InstallService service() {
        InstallService made(states, std::nullopt, fastPolicy());
        made.setRateLimit(&limit);
        return made;
    }

    // Pauses once this much of the file is there.
    FlowProgressCallback pauseAt(std::int64_t bytes) {
        return [this, bytes](const FlowProgress& report) {
            if (report.phase == FlowPhase::Downloading && report.received >= bytes) pause.cancel();
        };
    }
};

// The pause stops the download with the partial file and its record in place; the resume asks
// for the rest with Range and If-Range, and the whole file's digest still comes out right.
TEST_F(DownloadPauseTest, APauseKeepsThePartialAndTheResumeFetchesOnlyTheRest) {
    limit.setLimit(300'000);
    EXPECT_THROW(service().installApp(demo(), pauseAt(256 * 1024), nullptr, &pause),
                 DownloadPaused);
    ASSERT_TRUE(fs::exists(partial()));
    const auto kept = static_cast<std::int64_t>(fs::file_size(partial()));
    EXPECT_GE(kept, 256 * 1024);
    EXPECT_LT(kept, archiveSize());
    const auto kept_record = PartialDownloadRecord::read(record());
    ASSERT_TRUE(kept_record);
    EXPECT_EQ(kept_record->length, archiveSize());
    EXPECT_EQ(states.load().installedApps.find("demo"), nullptr);
    EXPECT_FALSE(fs::exists(appData.baseDir() + "/apps/demo"));

    limit.setLimit(std::nullopt);
    std::vector<FlowProgress> reports;
    service().installApp(demo(), [&](const FlowProgress& report) { reports.push_back(report); });
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(seen[1].ifRange, "\"v1\"");
    EXPECT_EQ(seen[1].status, 206);
    const auto firstDownload = std::find_if(reports.begin(), reports.end(), [](const auto& r) {
        return r.phase == FlowPhase::Downloading;
    });
    ASSERT_NE(firstDownload, reports.end());
    EXPECT_EQ(firstDownload->received, kept);
    EXPECT_EQ(readBytes(appData.baseDir() + "/apps/demo/bin/app.exe"), "program");
    EXPECT_EQ(Sha256::ofFile(downloads() + "/demo.zip"), Sha256::ofFile(archive));
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(record()));
}

// The kept bytes are hashed again from disk on resume: a partial changed while paused fails
// the digest check, and nothing is installed.
TEST_F(DownloadPauseTest, TheDigestCoversTheKeptBytesToo) {
    limit.setLimit(300'000);
    EXPECT_THROW(service().installApp(demo(), pauseAt(256 * 1024), nullptr, &pause),
                 DownloadPaused);
    {
        std::fstream file(partial(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1000);
        file.put('\x5a');
    }
    limit.setLimit(std::nullopt);
    try {
        service().installApp(demo());
        FAIL() << "installed a file whose kept bytes changed";
    } catch (const InstallException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("SHA256 mismatch", 0), 0u) << error.what();
    }
    EXPECT_EQ(states.load().installedApps.find("demo"), nullptr);
}

// An update paused and abandoned leaves the installed version as it was.
TEST_F(DownloadPauseTest, APausedUpdateLeavesTheInstalledVersion) {
    service().installApp(demo());
    const std::string newer = work.file("demo2.zip");
    ArchiveBuilder(newer, ArchiveBuilder::Format::Zip)
        .file("bin/app.exe", "program 2")
        .file("data.bin", noise(1024 * 1024, 7))
        .close();
    FlakyFileServer newServer(newer);
    limit.setLimit(300'000);
    EXPECT_THROW(service().updateApp(appOf(newServer.url("/files/demo.zip"), newer, "2.0.0"),
                                     pauseAt(256 * 1024), nullptr, &pause),
                 DownloadPaused);
    const AppState state = states.load();
    const InstalledAppEntry* entry = state.installedApps.find("demo");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "1.0.0");
    EXPECT_EQ(readBytes(appData.baseDir() + "/apps/demo/bin/app.exe"), "program");
    EXPECT_TRUE(fs::exists(partial()));
}

// Only the download pauses: once the file is complete, the check, unpacking and swap finish.
TEST_F(DownloadPauseTest, APauseAfterTheDownloadLetsTheFlowFinish) {
    service().installApp(
        demo(),
        [&](const FlowProgress& report) {
            if (report.phase == FlowPhase::Checking) pause.cancel();
        },
        nullptr, &pause);
    EXPECT_TRUE(states.load().installedApps.find("demo")->installed);
}

// A flow paused while it waits for its turn leaves the queue without a request.
TEST_F(DownloadPauseTest, APauseWhileWaitingForTheTurnEndsTheWait) {
    auto held = std::make_unique<FlowTurn>();
    std::promise<void> waiting;
    auto flow = std::async(std::launch::async, [&] {
        service().installApp(
            demo(),
            [&](const FlowProgress& report) {
                if (report.phase == FlowPhase::Waiting) waiting.set_value();
            },
            nullptr, &pause);
    });
    waiting.get_future().wait();
    pause.cancel();
    EXPECT_THROW(flow.get(), DownloadPaused);
    held.reset();
    EXPECT_TRUE(server->requests().empty());
}

// A cancel is no pause, even with the pause token set as well.
TEST_F(DownloadPauseTest, ACancelStaysACancel) {
    limit.setLimit(300'000);
    CancelToken cancel;
    try {
        service().installApp(
            demo(),
            [&](const FlowProgress& report) {
                if (report.phase == FlowPhase::Downloading && report.received > 0) {
                    cancel.cancel();
                    pause.cancel();
                }
            },
            &cancel, &pause);
        FAIL() << "not canceled";
    } catch (const DownloadPaused&) {
        FAIL() << "a cancel ended as a pause";
    } catch (const OperationCanceled&) {
    }
}

}  // namespace
