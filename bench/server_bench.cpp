// tovik-server's speed against a static-file baseline on the same machine, both serving the
// same files from the same data folder:
//
//   server_bench [--apps N] [--clients N] [--seconds S] [--mib M]
//
// - catalog: requests per second for a catalog of N apps (1,000 by default) fetched with a
//   Developer token by 8 concurrent clients, one connection per request as the launcher makes
//   them, against `python3 -m http.server` serving the same document as a file; with the
//   latency under that load;
// - download: throughput of one archive of M MiB (256 by default) fetched whole, against the
//   same baseline.
// Prints "<what>: <number> <unit>" lines.

#include <httplib.h>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The seconds value is the length of one measurement, not of the whole run: with the defaults, two
// catalog loads and two downloads of about 5 s each make some 20 s of measuring.
struct Options {
    int apps = 1000;
    int clients = 8;
    double seconds = 5;
    int mib = 256;
};

struct Origin {
    std::string host = "127.0.0.1";
    int port = 0;
};

// The rate and the percentiles cover successful requests only and stay 0 when none succeeded;
// failed requests appear only in the failure count.
struct LoadResult {
    double perSecond = 0;
    double p50 = 0, p90 = 0, p99 = 0;  // milliseconds
    long failures = 0;
};

// `clients` threads fetch the path for the given time, each request on its own connection.
LoadResult load(const Origin& origin, const std::string& path, const httplib::Headers& headers,
                int clients, double seconds) {
    // One list per thread, all created before the first thread starts: each thread appends to its
    // own list without a lock, and the outer vector never moves while they run.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // rest may be references, since every thread is joined before this function returns.
        threads.emplace_back([&, i] {
            while (Clock::now() < end) {
                // Timed from before the client exists, so the latency includes opening the
                // connection.
                const auto start = Clock::now();
                httplib::Client client(origin.host, origin.port);
                const auto response = client.Get(path.c_str(), headers);
                // The missing response is tested first, as the later tests dereference it. A 200
                // answer with a body under 100 bytes counts as a failure, so a short reply cannot
                // pass for the catalog document.
                if (!response || response->status != 200 || response->body.size() < 100) {
                    ++failures;
                    continue;
                }
                latencies[static_cast<std::size_t>(i)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    // The lists are read only after the joins, which is what makes the unlocked appends visible
    // here.
    for (std::thread& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    LoadResult result;
    result.failures = failures;
    // Without this return the percentile lookup would index an empty vector, its size minus one
    // having wrapped round.
    if (all.empty()) return result;
    result.perSecond = static_cast<double>(all.size()) / seconds;
    const auto at = [&](double q) {
        // The product is truncated to an index into the sorted latencies: of 250 values, p50 takes
        // index 125 and p99 takes index 247. The cap keeps a quantile of 1 inside the vector.
        return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
    };
    result.p50 = at(0.5);
    result.p90 = at(0.9);
    result.p99 = at(0.99);
    return result;
}

// Bytes per second of whole downloads of the path, for at least the given time.
double download(const Origin& origin, const std::string& path, const httplib::Headers& headers,
                std::uint64_t expected, double seconds) {
    std::uint64_t total = 0;
    const auto start = Clock::now();
    // The time is checked after a download, so at least one runs to its end, even when it takes
    // longer than the requested time.
    do {
        httplib::Client client(origin.host, origin.port);
        std::uint64_t got = 0;
        // The receiver only counts the bytes and drops them, so a large archive is not gathered in
        // memory. Returning true keeps the transfer going.
        const auto response = client.Get(path.c_str(), headers, [&](const char*, size_t length) {
            got += length;
            return true;
        });
        // A short or overlong body fails just like a bad status, and one failure gives 0 for the
        // whole measurement, whatever was downloaded before it.
        if (!response || response->status != 200 || got != expected) {
            std::fprintf(stderr, "server_bench: a download failed: %s, status %d, %llu bytes\n",
                         httplib::to_string(response.error()).c_str(),
                         response ? response->status : 0, static_cast<unsigned long long>(got));
            return 0;
        }
        total += got;
    } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds);
    // Divides by the time really elapsed, because the last download usually ends after the
    // requested time and its bytes are in the total.
    return static_cast<double>(total) / std::chrono::duration<double>(Clock::now() - start).count();
}

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A data folder of `apps` applications with a small archive each, and one large archive.
void fillDataFolder(const std::string& dir, int apps, int mib) {
    const char* roles[] = {"Guest", "Tester", "Developer", "Admin"};
    for (int i = 0; i < apps; ++i) {
        char id[32];
        // Pads to four digits, as in app-0007; larger numbers just grow longer and still fit the
        // buffer.
        std::snprintf(id, sizeof id, "app-%04d", i);
        writeFile(dir + "/apps/" + id + "/app.json",
                  std::string("{\"name\":\"App ") + id +
                      "\",\"shortDescription\":\"A generated application for the benchmark.\","
                      "\"category\":\"bench\",\"minRole\":\"" +
                      roles[i % 4] +
                      "\",\"tags\":[\"bench\",\"generated\"],"
                      "\"launch\":{\"type\":\"executable\",\"entry\":\"bin/app\"},"
                      "\"install\":{\"args\":[\"--fast\"]}}");
        // The minor version cycles through 0 to 6, so app 9 gets 1.2.0. The archive is 1024 copies
        // of one letter, not a real ZIP.
        writeFile(dir + "/apps/" + id + "/1." + std::to_string(i % 7) + ".0/" + TOVIK_PLATFORM_ID +
                      "/" + id + ".zip",
                  std::string(1024, static_cast<char>('a' + i % 26)));
    }
    // No minRole is given here, and main downloads this archive without a token.
    writeFile(dir + "/apps/big/app.json",
              R"({"name":"Big","launch":{"type":"executable","entry":"big"}})");
    const std::string big = dir + "/apps/big/1.0.0/" + TOVIK_PLATFORM_ID + "/big.zip";
    fs::create_directories(fs::path(big).parent_path());
    std::ofstream out(big, std::ios::binary);
    // The fixed seed gives the same archive bytes on every run.
    std::mt19937_64 random(42);
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < mib; ++i) {
        // The chunk's 1 MiB is a multiple of 8, so the last 8-byte copy ends exactly at its end.
        for (std::size_t j = 0; j < chunk.size(); j += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + j, &value, 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

// `python3 -m http.server` on a free port, serving dir. Its log goes to a file: a pipe nobody
// reads would fill and stall it.
class StaticServer {
public:
    // Returns once the port is known or after about 30 s (300 waits of 100 ms), leaving the port
    // at 0 in the latter case.
    explicit StaticServer(const std::string& dir) {
        const QString log = QString::fromStdString(_logs.file("python.txt"));
        _process.setStandardOutputFile(log);
        _process.setStandardErrorFile(log);
        // Port 0 lets the system choose a free port, which is then read from the log; -u stops
        // Python from buffering that line.
        _process.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                   "--directory", QString::fromStdString(dir)});
        for (int i = 0; i < 300 && port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string text = _logs.exists("python.txt") ? _logs.read("python.txt") : "";
            const auto at = text.find(" port ");
            // The number is accepted only once a space follows it, so a half-written log cannot
            // yield a cut-off port. The offset 6 is the length of " port ".
            if (at != std::string::npos && text.find(' ', at + 6) != std::string::npos) {
                port = std::stoi(text.substr(at + 6));
            }
        }
    }
    ~StaticServer() {
        _process.kill();
        _process.waitForFinished();
    }
    int port = 0;

private:
    // Declared before the process, so it is destroyed after it and the log's folder outlives its
    // writer.
    TempDir _logs;
    QProcess _process;
};

void report(const char* what, double value, const char* unit) {
    std::printf("%s: %.1f %s\n", what, value, unit);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Flags are read in pairs with their values: a last flag without a value is ignored, and an
    // unknown flag is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--apps") options.apps = std::stoi(argv[i + 1]);
        if (flag == "--clients") options.clients = std::stoi(argv[i + 1]);
        if (flag == "--seconds") options.seconds = std::stod(argv[i + 1]);
        if (flag == "--mib") options.mib = std::stoi(argv[i + 1]);
    }
    TempDir work;
    const std::string dir = work.file("data");
    const auto keys = initTovikServer(TOVIK_SERVER, dir, false);
    if (keys.empty()) {
        std::fprintf(stderr, "server_bench: init failed\n");
        return 1;
    }
    fillDataFolder(dir, options.apps, options.mib);

    TovikServerProcess server(TOVIK_SERVER, dir);
    if (!server.started()) {
        std::fprintf(stderr, "server_bench: tovik-server did not start\n%s\n",
                     server.errors().c_str());
        return 1;
    }
    const Origin tovik{"127.0.0.1", server.port()};
    httplib::Client login(tovik.host, tovik.port);
    const auto answer = login.Post(
        "/api/v1/auth/apikey", "{\"apiKey\":\"" + keys.at("Developer") + "\"}", "application/json");
    if (!answer || answer->status != 200) {
        std::fprintf(stderr, "server_bench: login failed\n");
        return 1;
    }
    // Cut out by text search, which relies on "role" directly following "jwt" in the answer. In
    // {"jwt":"abc","role" the key is at 1 and the end mark at 11, so the token starts at 8 and has
    // 11 - 1 - 7 = 3 characters.
    const std::string token =
        answer->body.substr(answer->body.find("\"jwt\":\"") + 7,
                            answer->body.find("\",\"role\"") - answer->body.find("\"jwt\":\"") - 7);
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    const std::string catalogPath = std::string("/api/v1/catalog?platform=") + TOVIK_PLATFORM_ID;

    // The baseline serves the very document the server answers, as a file.
    const auto document = httplib::Client(tovik.host, tovik.port).Get(catalogPath.c_str(), auth);
    if (!document || document->status != 200) return 1;
    writeFile(dir + "/static/catalog.json", document->body);
    // Serving the data folder itself puts both the saved catalog and the large archive within the
    // baseline's reach.
    StaticServer python(dir);
    if (python.port == 0) {
        std::fprintf(stderr, "server_bench: python3 -m http.server did not start\n");
        return 1;
    }
    const Origin baseline{"127.0.0.1", python.port};

    report("catalog document size", static_cast<double>(document->body.size()) / 1024, "KiB");
    // The two loads run one after the other, so they do not compete for the machine.
    const LoadResult ours = load(tovik, catalogPath, auth, options.clients, options.seconds);
    const LoadResult theirs =
        load(baseline, "/static/catalog.json", {}, options.clients, options.seconds);
    report("tovik-server catalog, 1 connection per request", ours.perSecond, "requests/s");
    report("python3 -m http.server same document", theirs.perSecond, "requests/s");
    report("catalog ratio tovik-server / python", ours.perSecond / theirs.perSecond, "x");
    report("tovik-server catalog latency p50 under load", ours.p50, "ms");
    report("tovik-server catalog latency p90 under load", ours.p90, "ms");
    report("tovik-server catalog latency p99 under load", ours.p99, "ms");
    report("python3 -m http.server latency p99 under load", theirs.p99, "ms");
    report("catalog failures tovik-server", static_cast<double>(ours.failures), "requests");
    report("catalog failures python", static_cast<double>(theirs.failures), "requests");

    // Widened before the shift, since 2048 MiB would already overflow an int. It equals what
    // fillDataFolder writes: one chunk of 1 MiB per unit.
    const std::uint64_t size = static_cast<std::uint64_t>(options.mib) << 20;
    const std::string big = std::string("/apps/big/1.0.0/") + TOVIK_PLATFORM_ID + "/big.zip";
    const double oursBytes = download(tovik, "/downloads" + big, {}, size, options.seconds);
    const double theirsBytes = download(baseline, big, {}, size, options.seconds);
    report("tovik-server archive download", oursBytes / (1 << 20), "MiB/s");
    report("python3 -m http.server same archive", theirsBytes / (1 << 20), "MiB/s");
    report("download ratio tovik-server / python", oursBytes / theirsBytes, "x");
    return 0;
}
