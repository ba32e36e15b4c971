// Delta updates against full updates: an app of 20,000 files and 200 MiB (incompressible
// content) whose version 2 changes 1, 5 and 25 % of its files, served by the real tovik-server on
// 127.0.0.1. For each share: the bytes the delta update downloads (the changed entries and the
// new file manifest) against the archive's size, and the wall time of the delta update against a
// full update of the same versions from the same server; the delta's result is compared byte
// for byte with a fresh unpacking of version 2. Delta updates run twice: copying the unchanged
// files (a previous version is kept, the default) and hard-linking them (it is not).
//
//   delta_bench [--files N] [--mib M] [--percent P ...] [--reps R]
//
// Prints `<what>: <number> <unit>` lines.

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_extractor.h"
#include "manifest/installed_manifests.h"
#include "models/launcher_settings.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/install_service.h"
#include "services/repair_service.h"
#include "services/settings_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Path of the server program, taken from the TOVIK_SERVER macro that the build must define. The
// same program sets up the data folder, publishes versions and serves them.
const std::string kServer = TOVIK_SERVER;

struct Shape {
    int files = 20000;
    std::int64_t mib = 200;
    std::vector<int> percents = {1, 5, 25};
    // Each repetition makes four timed updates per percentage, each after its own fresh install,
    // so the defaults time 12 updates (3 percentages, 1 repetition).
    int reps = 1;
};

// File i's size: sizes spread around the mean so that some files are large.
std::vector<std::size_t> sizesOf(const Shape& shape) {
    // The fixed seed gives the same sizes on each run.
    std::mt19937 random(1);
    std::exponential_distribution<double> spread(1.0);
    std::vector<double> weights(static_cast<std::size_t>(shape.files));
    double sum = 0;
    // The added 0.05 keeps any file from shrinking to almost nothing. With the defaults the mean
    // weight is about 1.05 and the mean size about 10,486 bytes, so the smallest files still get
    // roughly 500 bytes.
    for (double& w : weights) sum += (w = spread(random) + 0.05);
    const double total = static_cast<double>(shape.mib) * 1024 * 1024;
    std::vector<std::size_t> sizes;
    // The cast drops fractions, so the sizes can add up to slightly less than the requested total,
    // by under one byte per file.
    for (double w : weights) sizes.push_back(static_cast<std::size_t>(w / sum * total));
    return sizes;
}

// 97 and 13 share no factor, so the files spread over 97 * 13 = 1261 folders, about 16 in each for
// 20,000 files. File 100 becomes dir3/sub9/file100.bin. The number in the name keeps paths unique.
std::string nameOf(int i) {
    return "dir" + std::to_string(i % 97) + "/sub" + std::to_string(i % 13) + "/file" +
           std::to_string(i) + ".bin";
}

// Fills the buffer with bytes that depend on the seed and size alone, so rebuilding a file with
// the same seed repeats its content exactly.
void fill(char* data, std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const std::uint32_t value = random();
        // memcpy, because the buffer need not be aligned for a 32-bit write.
        std::memcpy(data + i, &value, 4);
    }
    // The last one to three bytes, which the word loop leaves out: for size 10 it writes offsets 0
    // to 7 and this loop writes 8 and 9.
    for (std::size_t i = size - size % 4; i < size; ++i) data[i] = static_cast<char>(random());
}

// Version 1 (seeds i), or version 2 with the files in `changed` given other bytes.
void buildArchive(const std::string& path, const std::vector<std::size_t>& sizes,
                  const std::set<int>& changed) {
    ArchiveBuilder archive(path, ArchiveBuilder::Format::Zip);
    // The launch entry named in app.json. It has no index, so it is never among the changed files
    // and comes on top of the requested file count.
    archive.file("run", "#!/bin/sh\n");
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        // The seed depends only on the index and on membership in the set, so a file outside it
        // has the same bytes in every archive. File 3 starts from seed 10 when unchanged and from
        // 1000006 when changed.
        const std::uint32_t seed =
            static_cast<std::uint32_t>(i) + (changed.count(i) ? 1000003u : 7u);
        archive.largeFile(nameOf(i), static_cast<std::int64_t>(sizes[static_cast<std::size_t>(i)]),
                          [seed, offset = std::uint32_t(0)](char* data, std::size_t size) mutable {
                              // Each call moves on to the next seed, so content delivered in
                              // several calls does not repeat the first block.
                              fill(data, size, seed + offset++);
                          });
    }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The newest catalog entry of the app.
CatalogApp offered(const std::string& baseUrl, const std::string& version) {
    // Asks again while the version is not yet in the catalog, with up to 200 pauses of 100 ms,
    // about 20 seconds plus the requests themselves, before giving up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (const CatalogApp& app : ApiService(baseUrl, kPlatformId).fetchCatalog({}).apps) {
            if (app.id == "bench" && app.latest.version == version) return app;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("version " + version + " not offered");
}

// Maps each path below the root to the file's content. Only names and bytes take part in the
// comparison, not permissions or times. All content is held in memory, so a tree costs about the
// app's unpacked size.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            // The trailing slash keeps a folder distinct from an empty file of the same name, and
            // recording folders makes a missing or leftover empty one count as a difference.
            tree[relative + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tree;
}

void publish(const std::string& dataDir, const std::string& version, const std::string& archive) {
    const ServerRun run =
        runTovikServer(kServer, {"publish", dataDir, "--app", "bench", "--version", version,
                                 "--platform", kPlatformId, archive});
    if (run.exitCode != 0) throw std::runtime_error("publish failed: " + run.errors);
}

}  // namespace

// Sets up a server and a private app data folder, publishes version 1.0.0, then for each
// percentage publishes one more version and times updates to it from the version before. A failed
// publish, a wrong result or a delta run that was not a delta throws, so no figures are printed
// for that percentage.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Shape shape;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--files" && i + 1 < argc) {
            shape.files = std::stoi(argv[++i]);
        } else if (option == "--mib" && i + 1 < argc) {
            shape.mib = std::stoll(argv[++i]);
        } else if (option == "--reps" && i + 1 < argc) {
            shape.reps = std::stoi(argv[++i]);
        } else if (option == "--percent" && i + 1 < argc) {
            // The first --percent clears the defaults, so --percent 10 alone measures just 10 %.
            if (shape.percents == std::vector<int>{1, 5, 25}) shape.percents.clear();
            shape.percents.push_back(std::stoi(argv[++i]));
        } else {
            std::cerr << "usage: delta_bench [--files N] [--mib M] [--percent P ...] [--reps R]\n";
            return 2;
        }
    }
    TempDir work;
    const std::string dataDir = work.file("data");
    initTovikServer(kServer, dataDir, false);
    fs::create_directories(dataDir + "/apps/bench");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the server starts.
    std::ofstream(dataDir + "/apps/bench/app.json")
        << R"({"name": "Bench", "minRole": "Guest", "launch": {"type": "executable", "entry": "run"}})";
    TovikServerProcess server(kServer, dataDir);
    if (!server.started()) {
        std::cerr << server.errors();
        return 1;
    }
    ScopedAppDataDir appData;
    auto credentials = std::make_shared<MemoryCredentialStore>();
    StateService states(credentials);
    {
        AppState state = states.load();
        state.settings.apiBaseUrl = server.baseUrl();
        states.save(state);
    }
    // Loads the settings before saving them, so that only this one value changes.
    const auto setKeepPrevious = [&](bool keep) {
        SettingsService settings(appData.baseDir());
        LauncherSettings value = settings.load();
        value.keepPreviousVersion = keep;
        settings.save(value);
    };

    // One list of sizes serves all versions, so a changed file differs in content and never in
    // length.
    const std::vector<std::size_t> sizes = sizesOf(shape);
    const std::string v1Archive = work.file("bench-1.zip");
    buildArchive(v1Archive, sizes, {});
    std::cout << "files: " << shape.files << " files\n";
    std::cout << "unpacked size: " << shape.mib << " MiB\n";
    std::cout << "archive size (version 1): " << fs::file_size(v1Archive) << " bytes\n";
    int version = 1;
    publish(dataDir, std::to_string(version) + ".0.0", v1Archive);
    const std::string appDir = appData.baseDir() + "/apps/bench";

    for (const int percent : shape.percents) {
        // Seeded with the percentage, so a given share picks the same files on each run.
        std::mt19937 random(static_cast<unsigned>(percent));
        std::set<int> changed;
        // At least one file changes: 1 % of 20,000 is 200, but 1 % of 30 rounds down to 0 and
        // becomes 1.
        const int wanted = std::max(1, shape.files * percent / 100);
        // The set ignores repeated draws, so the loop goes on until enough different files are
        // picked.
        while (static_cast<int>(changed.size()) < wanted) {
            changed.insert(static_cast<int>(random() % static_cast<unsigned>(shape.files)));
        }
        const std::string v2Archive = work.file("bench-" + std::to_string(percent) + ".zip");
        buildArchive(v2Archive, sizes, changed);
        // Must be fetched before the next publish, because the catalog entry shows only the latest
        // version and the base could not be found afterwards.
        const CatalogApp base = offered(server.baseUrl(), std::to_string(version) + ".0.0");
        ++version;
        publish(dataDir, std::to_string(version) + ".0.0", v2Archive);
        const CatalogApp next = offered(server.baseUrl(), std::to_string(version) + ".0.0");
        const auto archiveSize = static_cast<std::int64_t>(fs::file_size(v2Archive));
        // Read from the server's data folder rather than counted during the update.
        const auto manifestSize = static_cast<std::int64_t>(
            fs::file_size(dataDir + "/apps/bench/" + next.latest.version + "/" + kPlatformId + "/" +
                          next.asset.name + ".manifest.json"));
        ArchiveExtractor::extract(v2Archive, work.file("fresh"));
        const auto fresh = treeOf(work.file("fresh"));
        // Frees the folder name for the next percentage; the comparison uses the copy in memory.
        fs::remove_all(work.file("fresh"));
        const std::string label = std::to_string(percent) + " % changed";

        const auto run = [&](bool delta, bool links, std::int64_t* changes) {
            // From a fresh install of the base version each time.
            InstallService(states, std::nullopt).uninstallApp("bench");
            // Keeps anything downloaded by an earlier run from being used again in this one.
            fs::remove_all(appData.baseDir() + "/downloads");
            InstallService(states, std::nullopt).installApp(base);
            // Without the installed version's manifest there is nothing to compare files against,
            // which forces the full update.
            if (!delta) InstalledManifests(appData.baseDir()).remove("bench");
            setKeepPrevious(!links);
            std::int64_t changeBytes = 0;
            // The clock covers the update alone: the install before it and the tree comparison
            // after it stay outside.
            const auto started = Clock::now();
            InstallService(states, std::nullopt).updateApp(next, [&](const FlowProgress& progress) {
                if (progress.phase == FlowPhase::Downloading && progress.changesOnly) {
                    changeBytes = progress.total.value_or(0);
                }
            });
            const double took = seconds(Clock::now() - started);
            if (changes) *changes = changeBytes;
            // An update that quietly fell back to the full archive would otherwise be reported as
            // a delta time.
            if (delta && changeBytes == 0) throw std::runtime_error("the update was not a delta");
            if (treeOf(appDir) != fresh) throw std::runtime_error("the result differs");
            return took;
        };
        // Each delta against the full update with the same setting: without a kept previous
        // version, both delete the old folder after the swap.
        std::vector<double> full, fullNotKept, copied, linked;
        std::int64_t changes = 0;
        // The four kinds take turns within each repetition, so a slow spell on the machine does
        // not fall on one kind alone.
        for (int rep = 0; rep < shape.reps; ++rep) {
            full.push_back(run(false, false, nullptr));
            copied.push_back(run(true, false, &changes));
            fullNotKept.push_back(run(false, true, nullptr));
            linked.push_back(run(true, true, &changes));
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            // For an even count this is the upper of the two middle values: of 1, 2, 3 and 4 it
            // gives 3.
            return values[values.size() / 2];
        };
        std::printf("%s: changed files: %zu files\n", label.c_str(), changed.size());
        std::printf("%s: archive size: %lld bytes\n", label.c_str(),
                    static_cast<long long>(archiveSize));
        std::printf("%s: delta changes downloaded: %lld bytes\n", label.c_str(),
                    static_cast<long long>(changes));
        std::printf("%s: delta manifest downloaded: %lld bytes\n", label.c_str(),
                    static_cast<long long>(manifestSize));
        std::printf(
            "%s: delta share of the archive: %.2f %%\n", label.c_str(),
            100.0 * static_cast<double>(changes + manifestSize) / static_cast<double>(archiveSize));
        std::printf("%s: full update: %.3f s\n", label.c_str(), median(full));
        std::printf("%s: full update (no previous version kept): %.3f s\n", label.c_str(),
                    median(fullNotKept));
        std::printf("%s: delta update (copies): %.3f s\n", label.c_str(), median(copied));
        std::printf("%s: delta update (hard links): %.3f s\n", label.c_str(), median(linked));
        std::printf("%s: delta (copies) / full: %.3f ratio\n", label.c_str(),
                    median(copied) / median(full));
        std::printf("%s: delta (hard links) / full (no previous kept): %.3f ratio\n", label.c_str(),
                    median(linked) / median(fullNotKept));
        // A constant is enough here, since a differing tree would have thrown before this point.
        std::printf("%s: result identical to a fresh install: 1 yes\n", label.c_str());
        std::fflush(stdout);
    }
    return 0;
}
