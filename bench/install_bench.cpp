// Install throughput and memory: a full InstallService::installApp of an archive against the same
// work done by the usual tools (curl -o, then openssl dgst -sha256, then bsdtar -xf), both
// downloading from a static-file server in its own process (python3 -m http.server).
//
//   install_bench [case ...] [--format zip|tgz] [--pairs N] [--cache DIR]
//
// A case is "app", an archive shaped like a real application (about 20,000 files, most of them
// small, a few large; text-like and incompressible content mixed), or a number of MiB for an
// archive of a few hundred small files and large ones of that total size. Default: app.
// Archives are built once and kept in the cache folder (default: install_bench_cache beside
// this program), so later runs measure at once.
//
// Runs are paired and alternate, ours then the tools', N pairs (default 5); each pair gives a
// ratio ours / tools of wall time, and of CPU time (user and system, which other processes'
// disk writes disturb less), and the min, median and max of those ratios are printed, so that a
// burst of load from other processes spoils one pair rather than one side. Before each run the
// previous run's files are removed and the page cache's dirty pages written out (sync), outside
// the timing. Each install runs in a child process (this program started again with --child),
// so that its peak resident set (from GNU time) covers the install alone; the tools' peak is
// the largest of their three processes'. The server is checked not to be the bottleneck: curl
// must fetch the archive to /dev/null at least twice as fast as our install consumes it.
//
// Prints `<what>: <number> <unit>` lines.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "models/catalog.h"
#include "os/credential_store.h"
#include "services/install_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user and system time
    long maxRssKiB = 0;
};

// Starts a program found on PATH; with `quiet`, its output goes to /dev/null.
pid_t spawn(const std::vector<std::string>& command, bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + command[0]);
    return pid;
}

// Runs a program (found on PATH) under GNU time for its peak resident set, and waits for it;
// fails unless it exits with 0. (wait4's own figure would not do: a process started from this
// one counts this one's peak as its own.)
Outcome runProgram(const std::vector<std::string>& command, const fs::path& peakFile) {
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M %U %S", "-o", peakFile.string()};
    timed.insert(timed.end(), command.begin(), command.end());
    const auto start = Clock::now();
    const pid_t pid = spawn(timed);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command[0] + " failed");
    }
    double user = 0;
    double system = 0;
    std::ifstream(peakFile) >> outcome.maxRssKiB >> user >> system;
    outcome.cpuSeconds = user + system;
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

std::uint64_t nextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
}

// An application as shipped: 20,000 files in a tree of about 250 folders, their sizes spread
// evenly on a log scale from 100 bytes to 24 KiB (sources, scripts, translations, icons), 60% of
// them text-like and the rest incompressible; then eight large files (libraries, asset packs,
// a data file): about 160 MiB in all.
void generateApplication(ArchiveBuilder& builder) {
    std::uint64_t state = 0x243f6a8885a308d3ull;
    static const char* const kTops[] = {"lib", "resources", "locale", "plugins", "share"};
    builder.folder("app/");
    for (const char* top : kTops) builder.folder(std::string("app/") + top + "/");
    for (int i = 0; i < 20000; ++i) {
        const std::string folder =
            std::string("app/") + kTops[i % 5] + "/pkg" + std::to_string(i / 5 % 50) + "/";
        if (i < 250) builder.folder(folder);
        const double exponent = static_cast<double>(nextRandom(state) % 10000) / 10000.0;
        const auto size = static_cast<std::int64_t>(100.0 * std::pow(24 * 1024 / 100.0, exponent));
        const bool text = nextRandom(state) % 10 < 6;
        builder.largeFile(folder + "file" + std::to_string(i) + (text ? ".py" : ".png"), size,
                          [&](char* data, std::size_t n) {
                              text ? fillText(data, n, state) : fillNoise(data, n, state);
                          });
    }
    const std::pair<const char*, int> large[] = {{"bin/app.exe", 16},     {"bin/core.dll", 16},
                                                 {"bin/render.dll", 16},  {"data/assets1.pak", 4},
                                                 {"data/assets2.pak", 4}, {"data/assets3.pak", 4},
                                                 {"data/world.json", 8},  {"data/strings.txt", 8}};
    builder.folder("app/bin/");
    builder.folder("app/data/");
    for (const auto& [name, mebibytes] : large) {
        const bool text = std::string(name).find(".json") != std::string::npos ||
                          std::string(name).find(".txt") != std::string::npos;
        builder.largeFile(std::string("app/") + name, std::int64_t{mebibytes} << 20,
                          [&](char* data, std::size_t n) {
                              text ? fillText(data, n, state) : fillNoise(data, n, state);
                          });
    }
}

// About `mebibytes` MiB: a few hundred small files, then large ones, half of them
// incompressible and half text-like.
void generateBlobs(ArchiveBuilder& builder, int mebibytes) {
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
}

// The case's archive in the cache, built (under a temporary name, then renamed) when missing.
std::string cachedArchive(const fs::path& cache, const std::string& name,
                          ArchiveBuilder::Format format) {
    const fs::path path = cache / (name + formatSuffix(format));
    if (fs::exists(path)) return path.string();
    std::printf("building %s (once; kept in %s)\n", path.filename().c_str(), cache.c_str());
    std::fflush(stdout);
    const fs::path partial = cache / (name + ".partial");
    {
        ArchiveBuilder builder(partial.string(), format);
        if (name == "app") {
            generateApplication(builder);
        } else {
            generateBlobs(builder, std::atoi(name.c_str()));
        }
        builder.close();
    }
    fs::rename(partial, path);
    return path.string();
}

// python3 -m http.server serving the cache folder on a free loopback port, in its own process.
class StaticServer {
public:
    explicit StaticServer(const fs::path& root) : _port(freePort()) {
        _pid = spawn({"python3", "-m", "http.server", std::to_string(_port), "--bind", "127.0.0.1",
                      "--directory", root.string()},
                     true);
        waitUntilListening();
    }
    ~StaticServer() {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    std::string url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(_port) + "/" + file;
    }

private:
    static int freePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no free port");
        }
        close(fd);
        return ntohs(address.sin_port);
    }

    void waitUntilListening() const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(_port));
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("the static-file server did not start");
    }

    int _port;
    pid_t _pid = 0;
};

int runChild(const std::string& dataDir, const std::string& appJson) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataDir));
    StateService states(std::make_shared<MemoryCredentialStore>());
    InstallService(states, std::nullopt).installApp(CatalogApp::fromJson(Json::parse(appJson)));
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A clean start for a timed run: no files of the previous one, nothing left to write back.
void freshFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    sync();
}

class Bench {
public:
    Bench(fs::path work, const StaticServer& server, std::string self)
        : _work(std::move(work)), _server(server), _self(std::move(self)) {}

    void run(const std::string& name, const std::string& archive, int pairs) {
        const std::string file = fs::path(archive).filename().string();
        const std::string url = _server.url(file);
        const Json app = {
            {"id", "bench"},
            {"name", "Bench"},
            {"latest", {{"version", "1"}}},
            {"asset", {{"name", file}, {"sha256", Sha256::ofFile(archive)}, {"downloadUrl", url}}}};

        std::vector<double> ours, tools, ratios, cpuRatios, downloads;
        long ourPeak = 0;
        long toolPeak = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            const Outcome install = installOnce(app.dump());
            const Outcome pipeline = toolsOnce(url, file);
            ours.push_back(install.seconds);
            tools.push_back(pipeline.seconds);
            ratios.push_back(install.seconds / pipeline.seconds);
            cpuRatios.push_back(install.cpuSeconds / pipeline.cpuSeconds);
            ourPeak = std::max(ourPeak, install.maxRssKiB);
            toolPeak = std::max(toolPeak, pipeline.maxRssKiB);
            downloads.push_back(
                runProgram({"curl", "-s", "-f", "-o", "/dev/null", url}, _work / "peak").seconds);
            std::printf(
                "%s pair %d: ours %.3f s (%.3f s CPU), tools %.3f s (%.3f s CPU), ratio "
                "%.2f\n",
                name.c_str(), pair + 1, install.seconds, install.cpuSeconds, pipeline.seconds,
                pipeline.cpuSeconds, ratios.back());
            std::fflush(stdout);
        }
        const double mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
        print(name, "archive size", mib, "MiB");
        print(name, "install median", median(ours), "s");
        print(name, "tools median", median(tools), "s");
        print(name, "ratio min", *std::min_element(ratios.begin(), ratios.end()), "x");
        print(name, "ratio median (goal <= 1.2)", median(ratios), "x");
        print(name, "ratio max", *std::max_element(ratios.begin(), ratios.end()), "x");
        print(name, "CPU time ratio min", *std::min_element(cpuRatios.begin(), cpuRatios.end()),
              "x");
        print(name, "CPU time ratio median", median(cpuRatios), "x");
        print(name, "CPU time ratio max", *std::max_element(cpuRatios.begin(), cpuRatios.end()),
              "x");
        print(name, "install peak memory", static_cast<double>(ourPeak) / 1024, "MiB");
        print(name, "tools peak memory", static_cast<double>(toolPeak) / 1024, "MiB");
        print(name, "server to curl -o /dev/null", mib / median(downloads), "MiB/s");
        print(name, "install consumes", mib / median(ours), "MiB/s");
        print(name, "server headroom (goal >= 2)", median(ours) / median(downloads), "x");
    }

private:
    static void print(const std::string& name, const char* what, double number, const char* unit) {
        std::printf("%s %s: %.2f %s\n", name.c_str(), what, number, unit);
        std::fflush(stdout);
    }

    Outcome installOnce(const std::string& appJson) {
        const fs::path data = _work / "data";
        freshFolder(data);
        return runProgram({_self, "--child", data.string(), appJson}, _work / "peak");
    }

    Outcome toolsOnce(const std::string& url, const std::string& file) {
        const fs::path tools = _work / "tools";
        freshFolder(tools / "out");
        const std::string download = (tools / file).string();
        Outcome total;
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"curl", "-s", "-f", "-o", download, url},
                 {"openssl", "dgst", "-sha256", "-out", "/dev/null", download},
                 {"bsdtar", "-xf", download, "-C", (tools / "out").string()}}) {
            const Outcome step = runProgram(command, _work / "peak");
            total.seconds += step.seconds;
            total.cpuSeconds += step.cpuSeconds;
            total.maxRssKiB = std::max(total.maxRssKiB, step.maxRssKiB);
        }
        return total;
    }

    fs::path _work;
    const StaticServer& _server;
    std::string _self;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--child") return runChild(args[1], args[2]);

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<std::string> cases;
    std::string formatName = "zip";
    int pairs = 5;
    fs::path cache = fs::path(self).parent_path() / "install_bench_cache";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            formatName = args[++i];
        } else if (args[i] == "--pairs" && i + 1 < args.size()) {
            pairs = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--cache" && i + 1 < args.size()) {
            cache = args[++i];
        } else {
            cases.push_back(args[i]);
        }
    }
    if (cases.empty()) cases.push_back("app");
    const auto format =
        formatName == "tgz" ? ArchiveBuilder::Format::TarGz : ArchiveBuilder::Format::Zip;

    fs::create_directories(cache);
    std::vector<std::string> archives;
    for (const std::string& name : cases) archives.push_back(cachedArchive(cache, name, format));

    const fs::path work = fs::temp_directory_path() / ("install_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    {
        const StaticServer server(cache);
        Bench bench(work, server, self);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            bench.run(cases[i] + " (" + formatName + ")", archives[i], pairs);
        }
    }
    fs::remove_all(work);
    return 0;
}
