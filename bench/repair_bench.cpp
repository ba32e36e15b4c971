// Repair downloads: an app of 20,000 files and 200 MiB (a ZIP of incompressible and text-like
// files) installed from a loopback server that counts the archive bytes it sends; three of its
// files (a small, a middling and a large one) are deleted or changed, and the repair's
// download is set against the three entries' compressed sizes: the goal is at most 1.1 times
// them plus 64 KiB.
//
//   repair_bench [--files N] [--mib M]
//
// Prints `<what>: <number> <unit>` lines.

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "services/install_service.h"
#include "services/repair_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/manifest_apps.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

// Runs in a fixed order: build the archive, publish and install it, break three files, zero the
// server's counters, then time the check and the repair. Exit code 2 means bad arguments and 1
// means the files were not restored. Missing the download goal only shows in the printed figures.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int files = 20000;
    std::int64_t mib = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given last, without its value, fails this test and ends in the usage message.
        if (option == "--files" && i + 1 < argc) {
            files = std::stoi(argv[++i]);
        } else if (option == "--mib" && i + 1 < argc) {
            mib = std::stoll(argv[++i]);
        } else {
            std::cerr << "usage: repair_bench [--files N] [--mib M]\n";
            return 2;
        }
    }
    ManifestApps apps;
    const std::string archivePath = apps.work.file("bench.zip");
    // The fixed seed repeats the same weights on each run with the same standard library.
    std::mt19937 random(3);
    std::exponential_distribution<double> spread(1.0);
    std::vector<double> weights(static_cast<std::size_t>(files));
    double sum = 0;
    // Stores each weight while adding it up. The 0.05 keeps even the smallest draw above zero:
    // with the defaults the mean file is about 10 KiB and the smallest possible one about 500
    // bytes.
    for (double& w : weights) sum += (w = spread(random) + 0.05);
    {
        // The block destroys the builder before the archive is published.
        ArchiveBuilder archive(archivePath, ArchiveBuilder::Format::Zip);
        for (int i = 0; i < files; ++i) {
            const auto size = static_cast<std::int64_t>(weights[static_cast<std::size_t>(i)] / sum *
                                                        static_cast<double>(mib) * 1048576);
            const bool text = i % 2 == 0;
            archive.largeFile(
                "d" + std::to_string(i % 60) + "/f" + std::to_string(i) + ".dat", size,
                [&, seed = static_cast<std::uint32_t>(i)](char* data, std::size_t n) mutable {
                    // The generator's state lives in the lambda's own copy, so a file's bytes
                    // continue from one call to the next. Text files take the top four bits,
                    // giving 16 letters from 'a' to 'p', which compress well; the others take the
                    // top eight.
                    for (std::size_t b = 0; b < n; ++b) {
                        seed = seed * 1664525u + 1013904223u;
                        data[b] = text ? static_cast<char>('a' + (seed >> 28))
                                       : static_cast<char>(seed >> 24);
                    }
                });
        }
    }
    const CatalogApp app = apps.archives.publish("bench", "1.0", archivePath);
    InstallService(apps.states, std::nullopt).installApp(app);
    const FileManifest& manifest = apps.archives.manifestOf("bench.zip");

    // A small, a middling and a large file.
    std::vector<const FileManifestEntry*> bySize;
    // These pointers lead into the manifest, so its file list must stay unchanged while they are
    // in use.
    for (const FileManifestEntry& file : manifest.files) bySize.push_back(&file);
    std::sort(bySize.begin(), bySize.end(),
              [](const auto* a, const auto* b) { return a->size < b->size; });
    // With 20,000 entries these are indices 2,000, 10,000 and 19,998. They are three different
    // files only from five entries up.
    const std::vector<const FileManifestEntry*> broken = {
        bySize[bySize.size() / 10], bySize[bySize.size() / 2], bySize[bySize.size() - 2]};
    std::int64_t compressed = 0;
    for (const FileManifestEntry* file : broken) {
        compressed += file->zip->compressedSize;
        const std::string path = apps.appDir("bench") + "/" + file->path;
        // The small file goes missing and the other two shrink to seven bytes, so both kinds of
        // damage are covered.
        if (file == broken[0]) {
            fs::remove(path);
        } else {
            writeBytes(path, "damaged");
        }
    }
    // Without this the install's own download would count as repair traffic.
    apps.archives.resetCounts();
    RepairService service(apps.states, std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    const RepairPlan plan = service.check("bench");
    const RepairResult result = service.repair(plan);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // This second check comes after the time is taken but before the server's count is read.
    if (!service.check("bench").report.intact() || result.filesReplaced != 3) {
        std::cerr << "repair did not restore the files\n";
        return 1;
    }
    // Multiplies before dividing to stay in integers: 1,000,000 compressed bytes allow 1,165,536.
    const std::int64_t limit = compressed * 11 / 10 + 65536;
    std::printf("files: %d files\n", files);
    std::printf("archive size: %lld bytes\n", static_cast<long long>(manifest.archiveSize));
    std::printf("broken files: 3 files\n");
    std::printf("their compressed size: %lld bytes\n", static_cast<long long>(compressed));
    std::printf("shown before the repair: %lld bytes\n",
                static_cast<long long>(plan.downloadBytes));
    std::printf("repair downloaded (server count): %lld bytes\n",
                static_cast<long long>(apps.archives.archiveBytesSent()));
    std::printf("goal (1.1 x compressed + 64 KiB): %lld bytes\n", static_cast<long long>(limit));
    // A ratio of at most 1 meets the goal.
    std::printf("downloaded / goal: %.3f ratio\n",
                static_cast<double>(apps.archives.archiveBytesSent()) / static_cast<double>(limit));
    std::printf("range requests: %d requests\n", apps.archives.rangeAnswers());
    std::printf("verify and repair: %.3f s\n", took);
    return 0;
}
