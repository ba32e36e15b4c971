// Decoding catalogs of many apps: CatalogResponse::fromJson of json_read::parse (what the
// catalog request does with a body) against a bare parse of the same text by the same JSON
// library (Json::parse), and the peak memory of a process that decodes the file against
// Python's json.load of it.
//
//   catalog_bench [apps ...] [--rounds N]      (default: 100 1000 10000, 9 rounds)
//
// Times are CPU times of this thread, taken in rounds, each timing the bare parse and the decode
// once, in turn; the ratio is per round, so a burst of load from other processes spoils one round
// rather than one side. Memory is each process's peak resident set (from GNU time): ours is this
// program started again with --decode, which reads the file and keeps the text, the document
// and the records until it exits, as the catalog request does; Python's is
// `python3 -c 'json.load(...)'`. Both are shown whole and above an empty catalog's.
//
// Prints `<what>: <number> <unit>` lines.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/catalog.h"
#include "models/json_read.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The CPU time the step takes on this thread, repeated `times` times: with other processes
// competing for the two cores, wall time mostly measures who got the processor.
double cpuMillisecondsOf(int times, const std::function<void()>& step) {
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    const double start = now();
    for (int i = 0; i < times; ++i) step();
    return (now() - start) / times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One app as a server publishes it: about a kilobyte of JSON, so 10,000 make about 10 MB.
Json appJson(int index) {
    const std::string id = "app-" + std::to_string(index);
    const std::string hex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    return Json{
        {"id", id},
        {"name", "Application number " + std::to_string(index)},
        {"shortDescription",
         "A tool that does one thing well, with a description long enough to wrap on its card "
         "in the catalog and to say what it is for, who made it, which formats it reads and "
         "writes, what it needs to run, and why someone might want to install it today rather "
         "than tomorrow, as publishers tend to write them (" +
             id + ")."},
        {"category", "tools"},
        {"minRole", index % 3 ? "Guest" : "Developer"},
        {"tags", {"tools", "utility", "popular", "2024"}},
        {"latest",
         {{"version", "2.14." + std::to_string(index % 100)},
          {"publishedAt", "2024-06-01T12:00:00Z"}}},
        {"install",
         {{"installType", "zip"},
          {"workingDir", "bin"},
          {"args", {"--profile", "default", "--verbose"}},
          {"executable", "bin/" + id + ".exe"}}},
        {"launch", {{"type", "executable"}, {"entry", "bin/" + id + ".exe"}}},
        {"asset",
         {{"name", id + "-2.14-windows-x64.zip"},
          {"sizeBytes", 104857600 + index},
          {"sha256", hex},
          {"downloadUrl",
           "https://downloads.tovik.example/apps/" + id + "/2.14/" + id + "-2.14-windows-x64.zip"},
          {"source", "cdn"}}}};
}

std::string catalogText(int apps) {
    Json list = Json::array();
    for (int i = 0; i < apps; ++i) list.push_back(appJson(i));
    return Json{{"schemaVersion", 1},
                {"generatedAt", "2024-06-01T12:00:00Z"},
                {"user", {{"role", "Developer"}}},
                {"client", {{"platform", "windows-x64"}}},
                {"apps", list}}
        .dump();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a program found on PATH under GNU time and returns its peak resident set in KiB. (wait4's
// own figure would not do: a process started from this one counts this one's peak as its own.)
long peakKiBOf(std::vector<std::string> command, const fs::path& peakFile) {
    command.insert(command.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()});
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command[5] + " failed");
    }
    long peak = 0;
    std::ifstream(peakFile) >> peak;
    return peak;
}

// Median of three runs: the peak hardly varies, but a page cache miss can.
long medianPeakKiB(const std::vector<std::string>& command, const fs::path& peakFile) {
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) peaks.push_back(static_cast<double>(peakKiBOf(command, peakFile)));
    return static_cast<long>(median(peaks));
}

int decodeFile(const std::string& path) {
    const std::string text = readFile(path);
    const Json document = json_read::parse(text);
    const CatalogResponse catalog = CatalogResponse::fromJson(document);
    return catalog.apps.empty() && text.size() > 100 ? 1 : 0;
}

void print(const char* what, int apps, double number, const char* unit) {
    std::printf("%s, %d apps: %.2f %s\n", what, apps, number, unit);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--decode") return decodeFile(args[1]);

    std::vector<int> sizes;
    int rounds = 9;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--rounds" && i + 1 < args.size()) {
            rounds = std::max(1, std::atoi(args[++i].c_str()));
        } else {
            sizes.push_back(std::atoi(args[i].c_str()));
        }
    }
    if (sizes.empty()) sizes = {100, 1000, 10000};

    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path work = fs::temp_directory_path() / ("catalog_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string python =
        "import json, sys\nwith open(sys.argv[1], encoding='utf-8') as f:\n"
        "    json.load(f)\n";
    const fs::path peak = work / "peak";
    const std::string empty = (work / "empty.json").string();
    writeFile(empty, "{}");
    const long ourBase = medianPeakKiB({self, "--decode", empty}, peak);
    const long pythonBase = medianPeakKiB({"python3", "-c", python, empty}, peak);

    for (const int apps : sizes) {
        const std::string text = catalogText(apps);
        const std::string file = (work / "catalog.json").string();
        writeFile(file, text);

        const int repeats = std::max(1, 2000 / apps);  // small sizes: enough to time
        std::vector<double> parse, decode, ratio;
        for (int round = 0; round < rounds; ++round) {
            const double parsed =
                cpuMillisecondsOf(repeats, [&] { const Json bare = Json::parse(text); });
            const double decoded = cpuMillisecondsOf(
                repeats, [&] { (void)CatalogResponse::fromJson(json_read::parse(text)); });
            parse.push_back(parsed);
            decode.push_back(decoded);
            ratio.push_back(decoded / parsed);
        }
        const long ours = medianPeakKiB({self, "--decode", file}, peak);
        const long theirs = medianPeakKiB({"python3", "-c", python, file}, peak);

        print("catalog size", apps, static_cast<double>(text.size()) / (1 << 20), "MiB");
        print("bare parse", apps, median(parse), "ms");
        print("decode", apps, median(decode), "ms");
        print("decode per 1000 apps", apps, median(decode) * 1000.0 / apps, "ms");
        print("decode / bare parse, median (goal <= 1.3)", apps, median(ratio), "x");
        print("decode / bare parse, worst round", apps,
              *std::max_element(ratio.begin(), ratio.end()), "x");
        print("decode peak memory", apps, static_cast<double>(ours) / 1024, "MiB");
        print("python json.load peak memory", apps, static_cast<double>(theirs) / 1024, "MiB");
        print("decode peak / python peak (goal <= 1.5)", apps,
              static_cast<double>(ours) / static_cast<double>(theirs), "x");
        print("decode / python, above an empty catalog's peak", apps,
              static_cast<double>(ours - ourBase) /
                  static_cast<double>(std::max(1L, theirs - pythonBase)),
              "x");
    }
    fs::remove_all(work);
    return 0;
}
