// Install throughput and memory: a full InstallService::installApp of a generated archive served
// from the loopback test server, against the same work done by the usual tools (curl -o, then
// openssl dgst -sha256, then bsdtar -xf).
//
//   install_bench [MiB ...] [--format zip|tgz] [--runs N]
//
// Each install runs in a child process (this program started again with --child), so that its
// peak resident set size (wait4's ru_maxrss) covers the install alone, not the server or the
// archive generation. Wall times are from spawning the first process to reaping the last.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/catalog.h"
#include "platform/credential_store.h"
#include "platform/sha256.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/test_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    double seconds = 0;
    long maxRssKiB = 0;
};

// Starts a program (found on PATH) and waits for it; fails unless it exits with 0.
Outcome runProgram(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.maxRssKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command[0] + " failed");
    }
    return outcome;
}

// Fast incompressible bytes (xorshift64).
void fillNoise(char* data, std::size_t size, std::uint64_t& state) {
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = static_cast<char>(state);
    }
}

// Text-like bytes that deflate to roughly half their size.
void fillText(char* data, std::size_t size, std::uint64_t& state) {
    static constexpr char kAlphabet[] = "etaoinshrdlucmfw ";
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        data[i] = kAlphabet[(state >> 59) % 17];
    }
}

// An application archive of about `mebibytes` MiB: many small files, then large ones, half of
// them incompressible and half text-like.
void generateArchive(const std::string& path, ArchiveBuilder::Format format, int mebibytes) {
    ArchiveBuilder builder(path, format);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const std::int64_t target = static_cast<std::int64_t>(mebibytes) << 20;
    builder.folder("app/");
    for (int i = 0; i < 400 && builder.bytesWritten() < target / 4; ++i) {
        builder.largeFile("app/lib/module" + std::to_string(i) + ".txt", 16 * 1024,
                          [&](char* data, std::size_t size) { fillText(data, size, state); });
    }
    for (int i = 0; builder.bytesWritten() < target; ++i) {
        const std::int64_t left = target - builder.bytesWritten();
        const bool noise = i % 2 == 0;
        const std::int64_t size = std::min<std::int64_t>(8 << 20, noise ? left : left * 2);
        builder.largeFile("app/data/blob" + std::to_string(i) + ".bin",
                          std::max<std::int64_t>(size, 1), [&](char* data, std::size_t n) {
                              noise ? fillNoise(data, n, state) : fillText(data, n, state);
                          });
    }
    builder.close();
}

int runChild(const std::string& dataDir, const std::string& appJson) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataDir));
    StateService states(std::make_shared<MemoryCredentialStore>());
    InstallService(states, std::nullopt).installApp(CatalogApp::fromJson(Json::parse(appJson)));
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--child") return runChild(args[1], args[2]);

    std::vector<int> sizes;
    std::string formatName = "zip";
    int runs = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            formatName = args[++i];
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
            runs = std::max(1, std::atoi(args[++i].c_str()));
        } else {
            sizes.push_back(std::atoi(args[i].c_str()));
        }
    }
    if (sizes.empty()) sizes.push_back(256);
    const auto format =
        formatName == "tgz" ? ArchiveBuilder::Format::TarGz : ArchiveBuilder::Format::Zip;
    const std::string suffix = formatSuffix(format);
    const std::string self = fs::canonical("/proc/self/exe").string();

    const fs::path work = fs::temp_directory_path() / ("install_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    TestServer server;
    std::printf("%8s %10s %10s %10s %7s %12s\n", "MiB", "install s", "tools s", "ratio", "runs",
                "install RSS");
    for (const int mebibytes : sizes) {
        const std::string assetName = "bench" + suffix;
        const std::string archive = (work / ("served" + suffix)).string();
        generateArchive(archive, format, mebibytes);
        const std::string digest = Sha256::ofFile(archive);
        server.on("GET", "/" + assetName, TestResponse::file(archive));
        const std::string url = server.url("/" + assetName);

        Json app = {{"id", "bench"},
                    {"name", "Bench"},
                    {"latest", {{"version", "1"}}},
                    {"asset", {{"name", assetName}, {"sha256", digest}, {"downloadUrl", url}}}};
        const std::string appJson = app.dump();

        std::vector<double> installTimes;
        std::vector<double> toolTimes;
        long peakKiB = 0;
        for (int round = 0; round < runs; ++round) {
            const fs::path data = work / "data";
            fs::remove_all(data);
            fs::create_directories(data);
            const Outcome install = runProgram({self, "--child", data.string(), appJson});
            installTimes.push_back(install.seconds);
            peakKiB = std::max(peakKiB, install.maxRssKiB);

            const fs::path tools = work / "tools";
            fs::remove_all(tools);
            fs::create_directories(tools / "out");
            const std::string file = (tools / assetName).string();
            double seconds = 0;
            seconds += runProgram({"curl", "-s", "-f", "-o", file, url}).seconds;
            seconds +=
                runProgram({"sh", "-c", "openssl dgst -sha256 '" + file + "' >/dev/null"}).seconds;
            seconds += runProgram({"bsdtar", "-xf", file, "-C", (tools / "out").string()}).seconds;
            toolTimes.push_back(seconds);
        }
        const double installTime = median(installTimes);
        const double toolTime = median(toolTimes);
        std::printf("%8d %10.3f %10.3f %10.2f %7d %9.1f MiB\n", mebibytes, installTime, toolTime,
                    installTime / toolTime, runs, static_cast<double>(peakKiB) / 1024.0);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
