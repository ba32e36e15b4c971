// The download speed limit on a loopback server: for each cap (256 kB/s, 2 MB/s, 20 MB/s) two
// downloads run at once for 12 s through HttpClient, drawing from one DownloadRateLimit, as two
// installs of the launcher would. The body bytes both received are sampled as they arrive.
// Prints, per cap: the average over the first 10 s, the worst deviation of any 10-s window and
// of any 1-s window (windows start every 100 ms after the first byte), and the CPU time the two
// download threads used (their own thread CPU clocks: the server's threads are not counted).
// Prints `<what>: <number> <unit>` lines.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "cancel_token.h"
#include "net/download_rate_limit.h"
#include "net/http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRunSeconds = 12.0;

double threadCpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

struct Samples {
    std::mutex mutex;
    // Seconds since the start, and the bytes of both downloads received by then.
    std::vector<std::pair<double, std::int64_t>> points;
    std::int64_t total = 0;
};

std::int64_t bytesAt(const Samples& samples, double time) {
    const auto& points = samples.points;
    auto it = std::upper_bound(points.begin(), points.end(), time,
                               [](double t, const auto& point) { return t < point.first; });
    return it == points.begin() ? 0 : std::prev(it)->second;
}

struct Figures {
    double average = 0;
    double worstTenSecond = 0;
    double worstOneSecond = 0;
    double cpuSeconds = 0;
};

Figures measure(const std::string& url, std::int64_t rate) {
    DownloadRateLimit limit;
    limit.setLimit(rate);
    CancelToken stop;
    Samples samples;
    std::atomic<double> cpu{0};
    const auto start = Clock::now();
    std::vector<std::thread> downloads;
    for (int i = 0; i < 2; ++i) {
        downloads.emplace_back([&] {
            const double cpuStart = threadCpuSeconds();
            HttpRequest request;
            request.url = url;
            request.rateLimit = &limit;
            request.cancel = &stop;
            try {
                HttpClient::stream(request, {}, [&](const char*, std::size_t size) {
                    const double now = std::chrono::duration<double>(Clock::now() - start).count();
                    std::lock_guard lock(samples.mutex);
                    samples.total += static_cast<std::int64_t>(size);
                    samples.points.emplace_back(now, samples.total);
                });
            } catch (const OperationCanceled&) {
            }
            double expected = cpu.load();
            const double used = threadCpuSeconds() - cpuStart;
            while (!cpu.compare_exchange_weak(expected, expected + used)) {
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
    stop.cancel();
    for (std::thread& download : downloads) download.join();

    Figures figures;
    figures.cpuSeconds = cpu.load();
    if (samples.points.empty()) return figures;
    const double first = samples.points.front().first;
    const double last = samples.points.back().first;
    const auto rateOver = [&](double from, double to) {
        return static_cast<double>(bytesAt(samples, to) - bytesAt(samples, from)) / (to - from);
    };
    figures.average = rateOver(first, first + 10.0);
    for (double from = first; from + 10.0 <= last; from += 0.1) {
        figures.worstTenSecond =
            std::max(figures.worstTenSecond, std::abs(rateOver(from, from + 10.0) / rate - 1.0));
    }
    for (double from = first; from + 1.0 <= last; from += 0.1) {
        figures.worstOneSecond =
            std::max(figures.worstOneSecond, std::abs(rateOver(from, from + 1.0) / rate - 1.0));
    }
    return figures;
}

}  // namespace

int main() {
    TempDir work;
    // Long enough for the fastest cap's two downloads; sparse, so it costs no disk.
    const std::string body = work.file("body.bin");
    {
        std::FILE* file = std::fopen(body.c_str(), "wb");
        std::fclose(file);
    }
    std::filesystem::resize_file(body, 400ull * 1024 * 1024);
    TestServer server;
    TestResponse response = TestResponse::file(body);
    response.chunkSize = 256 * 1024;
    server.on("GET", "/body.bin", response);

    for (const auto& [name, rate] : {std::pair{"256 kB/s", std::int64_t{256'000}},
                                     std::pair{"2 MB/s", std::int64_t{2'000'000}},
                                     std::pair{"20 MB/s", std::int64_t{20'000'000}}}) {
        const Figures figures = measure(server.url("/body.bin"), rate);
        std::printf("cap %s, two downloads, average over 10 s: %.1f kB/s\n", name,
                    figures.average / 1000.0);
        std::printf("cap %s, two downloads, average deviation over 10 s: %.2f %%\n", name,
                    (figures.average / static_cast<double>(rate) - 1.0) * 100.0);
        std::printf("cap %s, two downloads, worst 10-s window deviation: %.2f %%\n", name,
                    figures.worstTenSecond * 100.0);
        std::printf("cap %s, two downloads, worst 1-s window deviation: %.2f %%\n", name,
                    figures.worstOneSecond * 100.0);
        std::printf("cap %s, two downloads, client CPU time over %.0f s: %.0f ms\n", name,
                    kRunSeconds, figures.cpuSeconds * 1000.0);
        std::fflush(stdout);
    }
    return 0;
}
