// Installs over a bad network: a 1 GiB archive (a stored ZIP of incompressible data, built once
// per run in a temporary folder) installed with InstallService::installApp, with the production
// retry policy, from a loopback server (FlakyFileServer) that
//   - answers well: the reference install, paired with the interrupted one three times;
//   - drops the connection after every 100 MiB of body: the install must complete, sending at
//     most 1.05 times the archive (without resume it would be about 5.5 times), in at most 1.3
//     times the reference's time;
//   - stalls for 40 s once, after 300 MiB: the install must complete after one retry (the
//     stall limit is the real 30 s, so this case takes that long).
//   - is paused and resumed 10 times during one install of a 512 MiB archive (the pause token of
//     InstallService::installApp, each resume a new installApp continuing the partial file):
//     the bytes fetched must stay within 1.02 times the archive. Counted twice: the body bytes
//     the launcher's HTTP client received (DownloadRateLimit::takenBytes of a budget without a
//     limit), and the bytes the server wrote to its sockets, which also counts what sat in the
//     loopback socket buffers when each paused connection closed. `resume_bench pause` runs
//     only this case.
// Bytes are counted by the server (body bytes written to the socket); times are wall-clock
// times of the whole installApp call (download, digest check, central-directory check,
// unpacking, state save); the time figure is the median of the pairs' ratios. Prints
// `<what>: <number> <unit>` lines.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cancel_token.h"
#include "common/sha256.h"
#include "models/catalog.h"
#include "net/download_rate_limit.h"
#include "os/credential_store.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/flaky_file_server.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kArchiveContent = 1024 * kMiB;
constexpr std::uint64_t kPausedArchiveContent = 512 * kMiB;
constexpr int kPauses = 10;
constexpr int kFiles = 4;

// A stored (uncompressed) ZIP of pseudo-random bytes: about kArchiveContent on the wire and on
// disk, quick to build.
void buildArchive(const std::string& path, std::uint64_t content = kArchiveContent) {
    archive* writer = archive_write_new();
    if (archive_write_set_format_zip(writer) != ARCHIVE_OK ||
        archive_write_set_options(writer, "zip:compression=store") != ARCHIVE_OK ||
        archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("cannot write the archive: ") +
                                 archive_error_string(writer));
    }
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int file = 0; file < kFiles; ++file) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, ("data/part" + std::to_string(file) + ".bin").c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content / kFiles));
        archive_write_header(writer, entry);
        archive_entry_free(entry);
        for (std::uint64_t written = 0; written < content / kFiles; written += kMiB) {
            for (std::uint64_t& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            archive_write_data(writer, block.data(), kMiB);
        }
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

struct Run {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::size_t requests = 0;
};

// Installs a 512 MiB archive, pausing its download kPauses times at even steps and resuming it
// each time; prints the bytes fetched per archive byte.
void pausedInstall(TempDir& work, StateService& states) {
    const std::string archive = work.file("paused.zip");
    buildArchive(archive, kPausedArchiveContent);
    const std::uint64_t size = std::filesystem::file_size(archive);
    FlakyFileServer server(archive);
    const CatalogApp app = CatalogApp::fromJson(Json{{"id", "paused"},
                                                     {"name", "Paused"},
                                                     {"latest", {{"version", "1.0.0"}}},
                                                     {"asset",
                                                      {{"name", "paused.zip"},
                                                       {"downloadUrl", server.url("/paused.zip")},
                                                       {"sha256", Sha256::ofFile(archive)}}}});
    const auto start = Clock::now();
    std::int64_t received = 0;
    int pauses = 0;
    // No limit: only counts what the HTTP client receives.
    DownloadRateLimit counter;
    for (;;) {
        CancelToken pause;
        const auto nextPause = static_cast<std::int64_t>(size) * (pauses + 1) / (kPauses + 1);
        try {
            InstallService service(states, std::nullopt);
            service.setRateLimit(&counter);
            service.installApp(
                app,
                [&](const FlowProgress& report) {
                    if (report.phase != FlowPhase::Downloading) return;
                    received = report.received;
                    if (pauses < kPauses && report.received >= nextPause) pause.cancel();
                },
                nullptr, &pause);
            break;
        } catch (const DownloadPaused&) {
            ++pauses;
            std::fprintf(stderr, "paused at %lld bytes (%llu sent)\n",
                         static_cast<long long>(received),
                         static_cast<unsigned long long>(server.bytesSent()));
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("paused archive size: %.1f MiB\n", static_cast<double>(size) / kMiB);
    std::printf("paused-and-resumed pauses: %d count\n", pauses);
    std::printf("paused-and-resumed requests: %zu count\n", server.requests().size());
    std::printf("paused-and-resumed bytes received by the launcher per archive byte: %.4f ratio\n",
                static_cast<double>(counter.takenBytes()) / static_cast<double>(size));
    std::printf("paused-and-resumed bytes written by the server per archive byte: %.4f ratio\n",
                static_cast<double>(server.bytesSent()) / static_cast<double>(size));
    std::printf("paused-and-resumed install time: %.2f s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
    TempDir work;
    ScopedAppDataDir appData;
    StateService states(std::make_shared<MemoryCredentialStore>());
    states.load();
    const bool onlyPause = argc > 1 && std::string(argv[1]) == "pause";
    if (onlyPause) {
        pausedInstall(work, states);
        return 0;
    }

    const std::string archive = work.file("demo.zip");
    const auto buildStart = Clock::now();
    buildArchive(archive);
    const std::uint64_t size = std::filesystem::file_size(archive);
    const std::string digest = Sha256::ofFile(archive);
    std::fprintf(stderr, "archive of %llu bytes built in %.1f s\n",
                 static_cast<unsigned long long>(size),
                 std::chrono::duration<double>(Clock::now() - buildStart).count());

    FlakyFileServer server(archive);
    const CatalogApp app = CatalogApp::fromJson(Json{
        {"id", "demo"},
        {"name", "Demo"},
        {"latest", {{"version", "1.0.0"}}},
        {"asset",
         {{"name", "demo.zip"}, {"downloadUrl", server.url("/demo.zip")}, {"sha256", digest}}}});

    const auto install = [&](const char* what) {
        const std::uint64_t bytesBefore = server.bytesSent();
        const std::size_t requestsBefore = server.requests().size();
        const auto start = Clock::now();
        InstallService(states, std::nullopt).installApp(app);
        Run run;
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.bytes = server.bytesSent() - bytesBefore;
        run.requests = server.requests().size() - requestsBefore;
        std::fprintf(stderr, "%s: %.2f s, %llu bytes, %zu requests\n", what, run.seconds,
                     static_cast<unsigned long long>(run.bytes), run.requests);
        return run;
    };

    // Paired runs, the reference and the interrupted install in turn, so that a burst of load
    // from other processes spoils one pair rather than one side; the median ratio is the figure.
    constexpr int kPairs = 3;
    std::vector<double> timeRatios;
    std::vector<double> byteRatios;
    std::vector<double> referenceTimes;
    std::vector<double> droppedTimes;
    std::size_t connections = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        server.dropEvery(std::nullopt);
        const Run reference = install("uninterrupted");
        server.dropEvery(100 * kMiB);
        const Run dropped = install("dropped every 100 MiB");
        timeRatios.push_back(dropped.seconds / reference.seconds);
        byteRatios.push_back(static_cast<double>(dropped.bytes) / static_cast<double>(size));
        referenceTimes.push_back(reference.seconds);
        droppedTimes.push_back(dropped.seconds);
        connections = std::max(connections, dropped.requests);
    }
    server.dropEvery(std::nullopt);
    FlakyFileServer::Step stall;
    stall.stallAfter = 300 * kMiB;
    stall.stallFor = std::chrono::seconds(40);
    server.script({stall});
    const Run stalled = install("stalled for 40 s once");

    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("archive size: %.1f MiB\n", static_cast<double>(size) / kMiB);
    std::printf("uninterrupted install time (median of %d): %.2f s\n", kPairs,
                median(referenceTimes));
    std::printf("dropped-every-100-MiB install time (median of %d): %.2f s\n", kPairs,
                median(droppedTimes));
    std::printf("dropped-every-100-MiB connections: %zu count\n", connections);
    std::printf("dropped-every-100-MiB bytes transferred per archive byte (largest): %.4f ratio\n",
                *std::max_element(byteRatios.begin(), byteRatios.end()));
    std::printf("dropped-every-100-MiB time per uninterrupted time (median pair): %.3f ratio\n",
                median(timeRatios));
    std::printf("dropped-every-100-MiB time per uninterrupted time (min pair): %.3f ratio\n",
                *std::min_element(timeRatios.begin(), timeRatios.end()));
    std::printf("dropped-every-100-MiB time per uninterrupted time (max pair): %.3f ratio\n",
                *std::max_element(timeRatios.begin(), timeRatios.end()));
    std::printf("stalled-once install time: %.2f s\n", stalled.seconds);
    std::printf("stalled-once retries: %zu count\n", stalled.requests - 1);
    std::printf("stalled-once bytes transferred per archive byte: %.4f ratio\n",
                static_cast<double>(stalled.bytes) / static_cast<double>(size));
    std::filesystem::remove(archive);
    pausedInstall(work, states);
    return 0;
}
