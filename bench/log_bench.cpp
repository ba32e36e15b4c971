// What a line of the log costs its caller: LauncherLog::write appends to a buffer under a
// mutex, and the log's own thread puts the lines into the file. Measured on one thread and on
// eight at once (the caller's time per line, wall time), then the time until the last of them is
// in the file. A line is about as long as an HTTP exchange's.
//
//   log_bench [lines per thread]      (default 200000)
//
// Prints `<what>: <number> <unit>` lines.

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "services/launcher_log.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start, long count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
    QTemporaryDir dir;
    LauncherLog::Options options;
    options.folder = dir.filePath(QStringLiteral("logs")).toStdString();
    LauncherLog::start(options, "log_bench\n");
    const std::string line =
        "HTTP GET 127.0.0.1:8080/api/v1/catalog: 200, 18432 bytes, 4 ms (request ";

    Clock::time_point start = Clock::now();
    for (long i = 0; i < lines; ++i) LauncherLog::write(line + std::to_string(i) + ")");
    std::printf("log write, one thread: %.0f ns\n", nanosecondsSince(start, lines));
    start = Clock::now();
    LauncherLog::flush();
    std::printf("log flush after one thread's lines: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    start = Clock::now();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (long i = 0; i < lines; ++i) LauncherLog::write(line + std::to_string(i) + ")");
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::printf("log write, eight threads at once: %.0f ns\n",
                nanosecondsSince(start, lines * kThreads));
    start = Clock::now();
    LauncherLog::flush();
    std::printf("log flush after eight threads' lines: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    LauncherLog::stop();
    return 0;
}
