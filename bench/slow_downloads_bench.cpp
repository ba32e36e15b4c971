// tovik-server under many slow downloads: N clients (500 by default) each fetch a large
// archive and read it slowly (1 KiB every 200 ms, a crawling but moving reader), all at once;
// meanwhile catalog requests are timed, one connection each as the launcher makes them.
//
//   slow_downloads_bench [--clients N] [--seconds S]
//
// Prints "<what>: <number> <unit>" lines: the catalog latency (median, 99th percentile and
// worst) under that load, how many slow downloads were still open at the end, and how many
// catalog requests failed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int connectTo(int port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One catalog request on its own connection; its time in milliseconds, or -1 on failure.
double timedCatalog(int port, const std::string& platform) {
    const auto start = Clock::now();
    const int fd = connectTo(port, 0);
    if (fd < 0) return -1;
    const std::string request = "GET /api/v1/catalog?platform=" + platform +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (sendAll(fd, request)) {
        char buffer[16384];
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, 30000) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!answer.starts_with("HTTP/1.1 200")) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 500;
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    const std::string platform = TOVIK_PLATFORM_ID;
    TempDir data;
    if (initTovikServer(TOVIK_SERVER, data.file("data"), false).empty()) {
        std::fprintf(stderr, "init failed\n");
        return 1;
    }
    fs::create_directories(data.file("data/apps/big/1.0.0/" + platform));
    data.write("data/apps/big/app.json",
               R"({"name": "Big", "shortDescription": "A large archive", "category": "Bench",
                   "minRole": "Guest", "tags": [], "launch": {"type": "executable",
                   "entry": "big"}, "install": {}})");
    {
        std::ofstream out(data.file("data/apps/big/1.0.0/" + platform + "/big-1.0.0.zip"),
                          std::ios::binary);
        const std::string block(1 << 20, 'b');
        for (int i = 0; i < 64; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    TovikServerProcess server(TOVIK_SERVER, data.file("data"), {"--max-connections", "2000"});
    if (!server.started()) {
        std::fprintf(stderr, "the server did not start: %s\n", server.errors().c_str());
        return 1;
    }
    const int port = server.port();
    const std::string target = "/downloads/apps/big/1.0.0/" + platform + "/big-1.0.0.zip";
    std::vector<int> slow;
    for (int i = 0; i < clients; ++i) {
        const int fd = connectTo(port, 4096);
        if (fd < 0 || !sendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
            std::fprintf(stderr, "slow download %d could not start\n", i);
            continue;
        }
        slow.push_back(fd);
    }
    // One thread plays every slow reader: 1 KiB per connection every 200 ms.
    std::atomic<bool> done{false};
    std::thread readers([&] {
        char buffer[1024];
        while (!done) {
            for (const int fd : slow) (void)!::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(2s);  // every download under way

    std::vector<double> times;
    long failures = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const double ms = timedCatalog(port, platform);
        if (ms < 0) {
            ++failures;
        } else {
            times.push_back(ms);
        }
        std::this_thread::sleep_for(100ms);
    }
    // Still open: the server has not cut any of the moving readers.
    int open = 0;
    for (const int fd : slow) {
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        open += got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    done = true;
    readers.join();
    for (const int fd : slow) ::close(fd);

    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times.empty() ? 0.0 : times[static_cast<std::size_t>(q * (times.size() - 1))];
    };
    std::printf("slow downloads at once: %zu connections\n", slow.size());
    std::printf("slow downloads still open at the end: %d connections\n", open);
    std::printf("catalog latency p50 under slow downloads: %.2f ms\n", at(0.5));
    std::printf("catalog latency p99 under slow downloads: %.2f ms\n", at(0.99));
    std::printf("catalog latency max under slow downloads: %.2f ms\n",
                times.empty() ? 0.0 : times.back());
    std::printf("catalog requests failed under slow downloads: %ld requests\n", failures);
    return 0;
}
