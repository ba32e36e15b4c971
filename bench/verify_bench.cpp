// Verify speed: FileVerifier::verify over an installed app of 20,000 files and 1 GiB, from a warm
// page cache, against `find DIR -type f -print0 | xargs -0 -P2 sha256sum` over the same files.
//
//   verify_bench [--files N] [--mib M] [--pairs P]   both, alternating, P pairs (default 5)
//   [--workers W]                                    W hashing threads (default: one per core)
//   verify_bench --prepare DIR [--files N] [--mib M] makes the files and DIR.manifest.json
//   verify_bench --run DIR                           one verify of DIR against its manifest
//
// The last two let an outside timer compare whole processes. Prints `<what>: <number> <unit>`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "manifest/file_verifier.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files and manifest come from the same bytes in one pass: each buffer is hashed in memory and
// then written out, so a later verify compares the disk with what was meant to be there.
void prepare(const std::string& dir, int files, std::int64_t mib) {
    // The fixed seed gives repeated runs with the same standard library the same sizes and
    // contents, so their times can be compared.
    std::mt19937 random(1);
    std::exponential_distribution<double> spread(1.0);
    std::vector<double> weights(static_cast<std::size_t>(files));
    double sum = 0;
    // Exponential weights make many small files and a few large ones. The added 0.05 keeps a
    // weight from falling near zero: with the defaults the sum is about 21,000, so the smallest
    // file has about 2.5 KiB against a mean of 52 KiB.
    for (double& w : weights) sum += (w = spread(random) + 0.05);
    FileManifest manifest;
    manifest.archiveName = "bench.zip";
    manifest.archiveSha256 = std::string(64, '0');
    std::vector<char> bytes;
    for (int i = 0; i < files; ++i) {
        // The share is cut to whole bytes, so the files together come out slightly under `mib`.
        const auto size = static_cast<std::size_t>(weights[static_cast<std::size_t>(i)] / sum *
                                                   static_cast<double>(mib) * 1024 * 1024);
        bytes.resize(size);
        // Fills whole 4-byte words only. With size 10 the loop writes bytes 0 to 7, and the last
        // two keep what the reused buffer held; the hash and the file both take them from there,
        // so they still agree.
        for (std::size_t b = 0; b + 4 <= size; b += 4) {
            const std::uint32_t value = random();
            std::memcpy(bytes.data() + b, &value, 4);
        }
        FileManifestEntry entry;
        // File 123 becomes d23/s4/f123.dat. As 50 and 7 share no factor, the files spread over 350
        // folders, about 57 in each by default.
        entry.path = "d" + std::to_string(i % 50) + "/s" + std::to_string(i % 7) + "/f" +
                     std::to_string(i) + ".dat";
        entry.size = static_cast<std::int64_t>(size);
        Sha256 hash;
        hash.update(bytes.data(), size);
        entry.sha256 = hash.hexDigest();
        fs::create_directories((fs::path(dir) / entry.path).parent_path());
        std::ofstream(fs::path(dir) / entry.path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        manifest.files.push_back(std::move(entry));
    }
    // Byte order, not number order: d10/ sorts before d2/.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    // The manifest lies beside the folder, so `find` does not hash it too. This needs `dir`
    // without a trailing slash.
    std::ofstream(dir + ".manifest.json") << manifest.toJson();
}

FileManifest manifestOf(const std::string& dir) {
    std::ifstream in(dir + ".manifest.json");
    return FileManifest::fromJson(std::string(std::istreambuf_iterator<char>(in), {}));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes a copy, so the caller's values stay in run order. Needs at least one value; of an even
// count it returns the upper middle one, the third smallest of four.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int files = 20000;
    std::int64_t mib = 1024;
    int pairs = 5;
    unsigned workers = 0;
    std::string prepareDir, runDir;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given last, without its value, fails the `i + 1 < argc` test and ends in the
        // usage message with exit code 2.
        if (option == "--files" && i + 1 < argc) {
            files = std::stoi(argv[++i]);
        } else if (option == "--mib" && i + 1 < argc) {
            mib = std::stoll(argv[++i]);
        } else if (option == "--pairs" && i + 1 < argc) {
            pairs = std::stoi(argv[++i]);
        } else if (option == "--workers" && i + 1 < argc) {
            workers = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (option == "--prepare" && i + 1 < argc) {
            prepareDir = argv[++i];
        } else if (option == "--run" && i + 1 < argc) {
            runDir = argv[++i];
        } else {
            std::cerr << "usage: verify_bench [--files N] [--mib M] [--pairs P] | --prepare DIR "
                         "| --run DIR\n";
            return 2;
        }
    }
    if (!prepareDir.empty()) {
        prepare(prepareDir, files, mib);
        return 0;
    }
    // Prints nothing: the exit code tells the outcome, 0 for intact and 1 for not.
    if (!runDir.empty()) {
        return FileVerifier::verify(runDir, manifestOf(runDir), {}, nullptr, workers).intact() ? 0
                                                                                               : 1;
    }

    TempDir work;
    const std::string dir = work.file("app");
    prepare(dir, files, mib);
    // Read once, before the clock starts, so parsing the manifest is not part of the timed verify;
    // with --run it is part of the process's time.
    const FileManifest manifest = manifestOf(dir);
    const std::string tools =
        "find '" + dir + "' -type f -print0 | xargs -0 -P2 sha256sum > /dev/null";
    // Warm: both read every file once before anything is timed.
    if (std::system(tools.c_str()) != 0) return 1;
    if (!FileVerifier::verify(dir, manifest).intact()) return 1;
    // A pair's two runs follow each other directly, so a slow spell of the machine tends to hit
    // both and mostly cancels in their ratio.
    std::vector<double> ours, theirs, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        auto started = Clock::now();
        const VerifyReport report = FileVerifier::verify(dir, manifest, {}, nullptr, workers);
        ours.push_back(seconds(Clock::now() - started));
        // Checked after the clock is read; a verify that finds a difference ends the benchmark
        // instead of adding its time.
        if (!report.intact()) return 1;
        started = Clock::now();
        // This time includes starting the shell, find and xargs, while verify above runs inside
        // this process.
        if (std::system(tools.c_str()) != 0) return 1;
        theirs.push_back(seconds(Clock::now() - started));
        ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("files: %d files\n", files);
    std::printf("size: %lld MiB\n", static_cast<long long>(mib));
    std::printf("workers: %u threads\n", workers ? workers : std::thread::hardware_concurrency());
    std::printf("verify (median): %.3f s\n", median(ours));
    std::printf("find | xargs -P2 sha256sum (median): %.3f s\n", median(theirs));
    // Not the ratio of the two medians: 1, 2, 3 s against 2, 1, 4 s gives ratios 0.5, 2 and 0.75,
    // so 0.75, though both medians are 2 s. Below 1 verify is the faster.
    std::printf("verify / sha256sum (median of pairs): %.3f ratio\n", median(ratios));
    std::printf("verify / sha256sum (worst pair): %.3f ratio\n",
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
