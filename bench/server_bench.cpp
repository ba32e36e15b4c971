// tovik-server's speed against nginx (Debian's) on the same machine, both serving the same
// catalog bytes and the same archives from one data folder, measured with wrk (Debian's) at 64
// connections:
//
//   server_bench [--apps N] [--connections N] [--seconds S] [--mib M]
//
// - catalog: requests per second for a catalog of N apps (1,000 by default) fetched with a
//   Developer token, against nginx serving the very document tovik-server answers as a file;
// - download: throughput of whole downloads of an archive of M MiB (8 by default), against nginx
//   serving the same file (sendfile on);
// each with wrk's p99 latency, over plain HTTP and over TLS (a throw-away CA and certificate
// made at run time). Prints "<what>: <number> <unit>" lines. Needs nginx and wrk on the PATH
// (apt-get install nginx wrk); says so and exits 2 without them.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/tovik_server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The apps and mib values shape the generated data folder, connections and seconds shape each wrk
// run.
struct Options {
    int apps = 1000;
    int connections = 64;
    // Length of one wrk run. Four comparisons of two runs each make eight runs, so the default of
    // 5 gives about 40 seconds of measuring.
    double seconds = 5;
    int mib = 8;
};

// What wrk measured.
struct WrkResult {
    double requestsPerSecond = 0;
    // Taken from wrk's rounded figure such as "1.5MB", so it is only as precise as that text.
    double bytesPerSecond = 0;
    double p99Milliseconds = 0;
    long failures = 0;  // non-2xx answers and socket errors
    // Stays false when wrk timed out, exited with an error or completed no request. The other
    // figures are meaningful only when it is true.
    bool ok = false;
};

// A figure of wrk's output with its unit ("12.3ms", "1.5MB"), scaled to milliseconds or bytes.
double scaled(const std::string& text) {
    // stod leaves in end the index of the first character after the number, so the rest is the
    // unit. "850us" becomes 0.85, "1.50s" becomes 1500 and "1.5MB" becomes 1572864. "ms" and plain
    // "B" match no case and keep their value. Text without a leading number makes stod throw.
    std::size_t end = 0;
    double value = std::stod(text, &end);
    const std::string unit = text.substr(end);
    if (unit == "us") value /= 1000;
    if (unit == "s") value *= 1000;
    if (unit == "KB") value *= 1024;
    if (unit == "MB") value *= 1024 * 1024;
    if (unit == "GB") value *= 1024.0 * 1024 * 1024;
    return value;
}

// Runs wrk to its end, then picks the figures out of its text report by the first words of each
// line. An empty header means that no -H argument is passed.
WrkResult runWrk(const std::string& url, const std::string& header, const Options& options) {
    QStringList arguments = {"-t2",
                             "-c" + QString::number(options.connections),
                             "-d" + QString::number(options.seconds) + "s",
                             "--latency",
                             "--timeout",
                             "30s"};
    if (!header.empty()) arguments << "-H" << QString::fromStdString(header);
    arguments << QString::fromStdString(url);
    QProcess wrk;
    wrk.start("wrk", arguments);
    WrkResult result;
    // Allows two minutes beyond the measuring time, 125000 ms for a 5 second run, because requests
    // may take up to the 30 second timeout and QProcess's own default wait is too short for long
    // runs. It also returns false when wrk could not be started.
    if (!wrk.waitForFinished(static_cast<int>(options.seconds * 1000) + 120000)) {
        wrk.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed. The
        // result returned next still has ok false.
        wrk.waitForFinished();
        return result;
    }
    std::istringstream lines(wrk.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        // A line with fewer than three words leaves the remaining strings empty, so blank and
        // short lines simply match nothing below.
        words >> first >> second >> third;
        if (first == "Requests/sec:") result.requestsPerSecond = std::stod(second);
        if (first == "Transfer/sec:") result.bytesPerSecond = scaled(second);
        // This is the 99th percentile row of the distribution that --latency makes wrk print.
        if (first == "99%") result.p99Milliseconds = scaled(second);
        // The count is the last word of the line, so "Non-2xx or 3xx responses: 12" adds 12. wrk
        // prints the line only when there were such answers.
        if (first == "Non-2xx") result.failures += std::stol(line.substr(line.rfind(' ') + 1));
        if (first == "Socket" && second == "errors:") {
            // "Socket errors: connect 0, read 0, write 0, timeout 0"
            for (const char* kind : {"connect ", "read ", "write ", "timeout "}) {
                const auto at = line.find(kind);
                if (at != std::string::npos) {
                    // stol starts right after the kind's trailing space and stops at the comma.
                    // "connect 0, read 3, write 0, timeout 2" therefore adds 5.
                    result.failures += std::stol(line.substr(at + std::strlen(kind)));
                }
            }
        }
    }
    // Failed requests do not clear ok; they are reported as a figure of their own. The positive
    // rate also keeps the requests ratio in compare from dividing by zero.
    result.ok = wrk.exitCode() == 0 && result.requestsPerSecond > 0;
    return result;
}

// Creates missing parent folders and replaces an existing file. The temporary stream is closed at
// the end of its statement, so the content is written out before a server or nginx is started on
// it.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A data folder of `apps` applications with a small archive each, and one large archive.
void fillDataFolder(const std::string& dir, int apps, int mib) {
    const char* roles[] = {"Guest", "Tester", "Developer", "Admin"};
    // Role, version and filler byte are derived from the index, so the same N gives the same
    // folder. App 30 becomes app-0030 with role Developer (30 % 4 = 2), version 1.2.0 (30 % 7 = 2)
    // and an archive of the letter e (30 % 26 = 4).
    for (int i = 0; i < apps; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "app-%04d", i);
        writeFile(dir + "/apps/" + id + "/app.json",
                  std::string("{\"name\":\"App ") + id +
                      "\",\"shortDescription\":\"A generated application for the benchmark.\","
                      "\"category\":\"bench\",\"minRole\":\"" +
                      roles[i % 4] +
                      "\",\"tags\":[\"bench\",\"generated\"],"
                      "\"launch\":{\"type\":\"executable\",\"entry\":\"bin/app\"},"
                      "\"install\":{\"args\":[\"--fast\"]}}");
        // The content is 1 KiB of one repeated letter, not a real zip. These archives only fill
        // the catalog; the download comparison fetches big.zip alone.
        writeFile(dir + "/apps/" + id + "/1." + std::to_string(i % 7) + ".0/" + TOVIK_PLATFORM_ID +
                      "/" + id + ".zip",
                  std::string(1024, static_cast<char>('a' + i % 26)));
    }
    // This entry comes on top of the generated ones, so the folder holds N + 1 applications.
    writeFile(dir + "/apps/big/app.json",
              R"({"name":"Big","launch":{"type":"executable","entry":"big"}})");
    const std::string big = dir + "/apps/big/1.0.0/" + TOVIK_PLATFORM_ID + "/big.zip";
    fs::create_directories(fs::path(big).parent_path());
    std::ofstream out(big, std::ios::binary);
    // A fixed seed gives the same archive bytes on every run, and random bytes leave nothing to
    // gain from compression.
    std::mt19937_64 random(42);
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < mib; ++i) {
        // The chunk is 1 MiB, a multiple of 8, so the last copy ends exactly at its end. Each
        // chunk takes 131072 draws.
        for (std::size_t j = 0; j < chunk.size(); j += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + j, &value, 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

// nginx in the foreground with two workers (one per core), serving the data folder as static
// files on a plain and a TLS port: /downloads/ maps to the folder, as tovik-server's links do.
class Nginx {
public:
    // Writes a configuration, starts nginx on it and waits until it answers. The catalog file must
    // already be in the data folder, since readiness is judged by fetching it.
    Nginx(const std::string& dir, const TestCertificates& certificates)
        : port(freeLoopbackPort()), tlsPort(freeLoopbackPort()) {
        const std::string conf = _work.file("nginx.conf");
        std::ostringstream text;
        // Run as root (as scripts do here), nginx's workers would drop to www-data, who cannot
        // read the temporary folders.
        if (::geteuid() == 0) text << "user root;\n";
        // With the daemon off, the master process stays this program's child, so its state can be
        // watched and terminate reaches it. The pid, log and temporary paths all point into the
        // work folder, away from a system nginx. After 100 requests nginx closes a connection and
        // wrk has to reconnect, so the TLS figures include some handshakes.
        text << "daemon off;\nworker_processes 2;\npid " << _work.file("nginx.pid")
             << ";\nerror_log " << _work.file("error.log") << " warn;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
             << "  keepalive_requests 100;\n  default_type application/octet-stream;\n"
             << "  client_body_temp_path " << _work.file("body") << ";\n"
             << "  proxy_temp_path " << _work.file("proxy") << ";\n"
             << "  fastcgi_temp_path " << _work.file("fastcgi") << ";\n"
             << "  uwsgi_temp_path " << _work.file("uwsgi") << ";\n"
             << "  scgi_temp_path " << _work.file("scgi") << ";\n"
             << "  ssl_protocols TLSv1.2 TLSv1.3;\n"
             << "  ssl_certificate " << certificates.serverCertificate() << ";\n"
             << "  ssl_certificate_key " << certificates.serverKey() << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    listen 127.0.0.1:" << tlsPort
             << " ssl;\n    location /downloads/ { alias " << dir << "/; }\n"
             << "    location = /catalog.json { default_type application/json; alias " << dir
             << "/static/catalog.json; }\n  }\n}\n";
        writeFile(conf, text.str());
        // Catches what nginx prints before it has opened its own error log, such as a rejected
        // configuration.
        const QString log = QString::fromStdString(_work.file("stderr.txt"));
        _process.setStandardOutputFile(log);
        _process.setStandardErrorFile(log);
        _process.start("nginx", {"-c", QString::fromStdString(conf), "-p",
                                 QString::fromStdString(_work.file(""))});
        _process.waitForStarted(30000);
        // Tries up to 100 times with 100 ms between, roughly ten seconds. Running out is not an
        // error here; the caller finds out through started().
        for (int i = 0; i < 100 && !_answers(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Asks nginx to stop and waits up to ten seconds before killing it. This happens before the
    // members go, so the work folder outlives the process.
    ~Nginx() {
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    // Both checks are needed: a running process may not serve yet, and an answer alone would not
    // show that this nginx gave it.
    bool started() { return _process.state() == QProcess::Running && _answers(); }
    std::string errors() const {
        std::string text;
        for (const char* log : {"stderr.txt", "error.log"}) {
            // Either log may be missing when nginx failed early.
            if (_work.exists(log)) text += _work.read(log);
        }
        return text;
    }

    // Chosen before the configuration is written, as both numbers are put into its listen lines.
    int port;
    int tlsPort;

private:
    // Probes the plain port only. A refused connection gives an empty result, which is why it is
    // tested before the status is read.
    bool _answers() {
        httplib::Client client("127.0.0.1", port);
        const auto answer = client.Get("/catalog.json");
        return answer && answer->status == 200;
    }

    TempDir _work;
    QProcess _process;
};

bool onPath(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

void report(const char* what, double value, const char* unit) {
    std::printf("%s: %.2f %s\n", what, value, unit);
    // Flushed so that each figure shows at once even when the output goes to a pipe, as later runs
    // take seconds.
    std::fflush(stdout);
}

// Both servers measured alike, one after the other, and the ratios printed.
void compare(const std::string& what, const std::string& tovikUrl, const std::string& nginxUrl,
             const std::string& header, const Options& options, bool throughput) {
    const WrkResult ours = runWrk(tovikUrl, header, options);
    // nginx serves the catalog as a plain file and gets no Authorization header.
    const WrkResult theirs = runWrk(nginxUrl, "", options);
    // If either side failed, none of the pair's figures are printed, but the caller goes on to the
    // next comparison.
    if (!ours.ok || !theirs.ok) {
        std::fprintf(stderr, "server_bench: wrk failed for %s\n", what.c_str());
        return;
    }
    // Downloads are judged by bytes and catalogs by requests. A ratio above 1 means tovik-server
    // was faster: 30000 against 40000 requests per second prints 0.75.
    if (throughput) {
        report((what + " tovik-server").c_str(), ours.bytesPerSecond / (1 << 20), "MiB/s");
        report((what + " nginx").c_str(), theirs.bytesPerSecond / (1 << 20), "MiB/s");
        report((what + " ratio tovik-server / nginx").c_str(),
               ours.bytesPerSecond / theirs.bytesPerSecond, "x");
    } else {
        report((what + " tovik-server").c_str(), ours.requestsPerSecond, "requests/s");
        report((what + " nginx").c_str(), theirs.requestsPerSecond, "requests/s");
        report((what + " ratio tovik-server / nginx").c_str(),
               ours.requestsPerSecond / theirs.requestsPerSecond, "x");
    }
    report((what + " p99 latency tovik-server").c_str(), ours.p99Milliseconds, "ms");
    report((what + " p99 latency nginx").c_str(), theirs.p99Milliseconds, "ms");
    report((what + " failures tovik-server").c_str(), static_cast<double>(ours.failures),
           "requests");
    report((what + " failures nginx").c_str(), static_cast<double>(theirs.failures), "requests");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Options options;
    // Arguments are read in pairs. An unknown flag is skipped with its value, and a last flag
    // without a value is ignored: "--apps 200 --mib" sets only apps. A value that is not a number
    // makes stoi or stod throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--apps") options.apps = std::stoi(argv[i + 1]);
        if (flag == "--connections") options.connections = std::stoi(argv[i + 1]);
        if (flag == "--seconds") options.seconds = std::stod(argv[i + 1]);
        if (flag == "--mib") options.mib = std::stoi(argv[i + 1]);
    }
    // Checked before any data is generated or a server is started.
    if (!onPath("nginx") || !onPath("wrk")) {
        std::fprintf(stderr, "server_bench: needs nginx and wrk (apt-get install nginx wrk)\n");
        return 2;
    }
    // Declared before the servers and nginx, so it is destroyed after them and their files stay in
    // place while they run.
    TempDir work;
    const std::string dir = work.file("data");
    const auto keys = initTovikServer(TOVIK_SERVER, dir, false);
    if (keys.empty()) {
        std::fprintf(stderr, "server_bench: init failed\n");
        return 1;
    }
    // The whole catalog is in place before either server starts.
    fillDataFolder(dir, options.apps, options.mib);
    const TestCertificates certificates;

    // Two processes share one data folder, one over plain HTTP and one over TLS. The token
    // obtained from the first is sent to both.
    TovikServerProcess server(TOVIK_SERVER, dir);
    TovikServerProcess tlsServer(
        TOVIK_SERVER, dir,
        {"--tls-cert", certificates.serverCertificate(), "--tls-key", certificates.serverKey()});
    if (!server.started() || !tlsServer.started()) {
        std::fprintf(stderr, "server_bench: tovik-server did not start\n%s\n",
                     (server.errors() + tlsServer.errors()).c_str());
        return 1;
    }
    httplib::Client login("127.0.0.1", server.port());
    const auto answer = login.Post(
        "/api/v1/auth/apikey", "{\"apiKey\":\"" + keys.at("Developer") + "\"}", "application/json");
    if (!answer || answer->status != 200) {
        std::fprintf(stderr, "server_bench: login failed\n");
        return 1;
    }
    // Cuts the token out by position: it starts 7 characters after the start of "jwt":" and ends
    // at the quote before ,"role". In {"jwt":"abc","role":"Developer"} the marks are at 1 and 11,
    // so the length is 11 - 1 - 7 = 3. This relies on JSON without spaces and on role following
    // jwt directly.
    const std::string token =
        answer->body.substr(answer->body.find("\"jwt\":\"") + 7,
                            answer->body.find("\",\"role\"") - answer->body.find("\"jwt\":\"") - 7);
    const std::string header = "Authorization: Bearer " + token;
    // The same path is used to fetch nginx's copy and to measure tovik-server, so both sides
    // answer with the same document.
    const std::string catalogPath = std::string("/api/v1/catalog?platform=") + TOVIK_PLATFORM_ID;

    // nginx serves the very document tovik-server answers, as a file.
    const auto document = httplib::Client("127.0.0.1", server.port())
                              .Get(catalogPath.c_str(), {{"Authorization", "Bearer " + token}});
    if (!document || document->status != 200) return 1;
    // Must come before the Nginx object, whose constructor polls for this file.
    writeFile(dir + "/static/catalog.json", document->body);
    Nginx nginx(dir, certificates);
    if (!nginx.started()) {
        std::fprintf(stderr, "server_bench: nginx did not start\n%s\n", nginx.errors().c_str());
        return 1;
    }

    report("catalog document size", static_cast<double>(document->body.size()) / 1024, "KiB");
    report("archive size", options.mib, "MiB");
    report("connections", options.connections, "connections");
    // The standard lets this be 0 when the number of cores cannot be determined.
    report("cores", static_cast<double>(std::thread::hardware_concurrency()), "cores");
    // The path is the same on both sides, because nginx maps /downloads/ to the data folder. It is
    // fetched without a token.
    const std::string big =
        std::string("/downloads/apps/big/1.0.0/") + TOVIK_PLATFORM_ID + "/big.zip";
    const auto origin = [](const char* scheme, int port) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    };
    compare("catalog http", origin("http", server.port()) + catalogPath,
            origin("http", nginx.port) + "/catalog.json", header, options, false);
    compare("download http", origin("http", server.port()) + big, origin("http", nginx.port) + big,
            "", options, true);
    compare("catalog https", origin("https", tlsServer.port()) + catalogPath,
            origin("https", nginx.tlsPort) + "/catalog.json", header, options, false);
    compare("download https", origin("https", tlsServer.port()) + big,
            origin("https", nginx.tlsPort) + big, "", options, true);
    return 0;
}
