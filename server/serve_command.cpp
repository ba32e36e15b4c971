#include "serve_command.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "access_log.h"
#include "app_library.h"
#include "archive_manifests.h"
#include "caller_identity.h"
#include "connection_threads.h"
#include "http_front.h"
#include "ip_address.h"
#include "server_routes.h"
#include "tls_context.h"

namespace {

// Blocks the stop and reload signals in this thread (and so in every thread started after),
// and waits for them on a thread of its own: no work in a signal handler. SIGTERM and SIGINT
// stop (once), SIGHUP reloads.
class ServerSignals {
public:
    // Both callbacks run on the waiter thread, one at a time, so a slow reload delays a stop. An
    // exception that escapes one ends the process.
    ServerSignals(std::function<void()> onStop, std::function<void()> onReload)
        : _onStop(std::move(onStop)), _onReload(std::move(onReload)) {
        sigemptyset(&_set);
        sigaddset(&_set, SIGTERM);
        sigaddset(&_set, SIGINT);
        sigaddset(&_set, SIGHUP);
        // Comes before the thread is made, which inherits this mask: sigwait needs the signals
        // blocked in the thread that calls it.
        pthread_sigmask(SIG_BLOCK, &_set, nullptr);
        _waiter = std::thread([this] {
            bool stopped = false;
            while (true) {
                int signal = 0;
                sigwait(&_set, &signal);
                // Looked at before the signal: the destructor wakes this thread with SIGTERM,
                // which must not count as a request to stop.
                if (_done) return;
                if (signal == SIGHUP) {
                    _onReload();
                } else if (!stopped) {
                    // A second SIGTERM or SIGINT is taken but does nothing, so _onStop runs at
                    // most once, as GracePeriod::start requires.
                    stopped = true;
                    _onStop();
                }
            }
        });
    }
    ~ServerSignals() {
        // The flag goes first, or the waiter could take the wake-up for a stop, wait again and
        // never be joined.
        _done = true;
        pthread_kill(_waiter.native_handle(), SIGTERM);
        _waiter.join();
    }

private:
    std::function<void()> _onStop;
    std::function<void()> _onReload;
    sigset_t _set;
    std::atomic<bool> _done{false};
    std::thread _waiter;
};

// After a stop, the time requests in progress are given before their connections are cut.
class GracePeriod {
public:
    GracePeriod(HttpFront& server, std::chrono::seconds grace) : _server(server), _grace(grace) {}
    // When the server finishes in time, the timer sees _over and returns without cutting anything.
    // Without a start there is no thread to join.
    ~GracePeriod() {
        {
            std::lock_guard lock(_mutex);
            _over = true;
        }
        _changed.notify_all();
        if (_timer.joinable()) _timer.join();
    }
    // Call at most once: assigning to a std::thread that is still joinable terminates the process.
    void start() {
        _timer = std::thread([this] {
            std::unique_lock lock(_mutex);
            if (_changed.wait_for(lock, _grace, [this] { return _over; })) return;
            const std::size_t open = _server.openConnections();
            std::cerr << "tovik-server: grace period over, cutting " << open
                      << " connection(s) still open" << std::endl;
            _server.cutAll();
        });
    }

private:
    HttpFront& _server;
    std::chrono::seconds _grace;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _over = false;
    std::thread _timer;
};

// What a failed request threw, for the server's own error output.
std::string describe(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is reached; failure must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace

int runServe(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    if (!std::filesystem::is_directory(line.dataDir)) {
        throw ConfigError(line.dataDir + ": no such folder (make one with `tovik-server init`)");
    }
    ServerConfig config = ServerConfig::load(folder);
    config.trustedProxies.insert(config.trustedProxies.end(), line.trustedProxies.begin(),
                                 line.trustedProxies.end());
    // Beyond this machine, links built from the caller's Host would say http:// even behind a
    // TLS proxy, and launchers would follow them with their tokens in the clear.
    if (!IpAddress::parse(line.listen)->isLoopback() && config.publicUrl.empty() &&
        config.trustedProxies.empty()) {
        throw ConfigError("refusing to serve on " + line.listen +
                          " without publicUrl in config.json or a trusted proxy (trustedProxies "
                          "in config.json, or --trusted-proxy ADDR): links would name http:// "
                          "and the caller's Host, and launchers would send their tokens in the "
                          "clear");
    }
    const bool loopback = IpAddress::parse(line.listen)->isLoopback();
    const bool tls = !line.tlsCertificate.empty();
    if (!loopback && !tls && !line.insecureListen) {
        throw ConfigError("refusing plain HTTP on " + line.listen +
                          ": serve HTTPS with --tls-cert FILE --tls-key FILE, or give "
                          "--insecure-listen when a proxy on a private network terminates TLS "
                          "in front of this server");
    }
    std::shared_ptr<TlsContext> tlsContext;
    if (tls) {
        try {
            tlsContext = std::make_shared<TlsContext>(line.tlsCertificate, line.tlsKey);
        } catch (const std::runtime_error& failure) {
            throw ConfigError(failure.what());
        }
    }
    DigestCache digests(folder.root, folder.cacheDir() + "/digests.json", &std::cerr);
    std::error_code ignored;
    std::filesystem::create_directories(folder.cacheDir(), ignored);
    // Archives published before file lists existed get theirs now.
    if (const std::size_t added = ArchiveManifests::addMissing(folder, std::cerr)) {
        std::cerr << "tovik-server: wrote " << added << " missing file manifest(s)" << std::endl;
    }
    AppLibrary library(folder, config, digests, std::cerr);
    library.rescan();

    ConnectionLimits limits;
    limits.maxConnections = line.maxConnections;
    limits.requestTimeout = std::chrono::seconds(line.requestTimeoutSeconds);
    limits.stallTimeout = std::chrono::seconds(line.stallTimeoutSeconds);
    HttpFront server(limits, tlsContext);
    // A thread per open connection, and a few more to answer 503 past the limit.
    server.new_task_queue = [&limits] { return new ConnectionThreads(limits.maxConnections + 64); };
    server.set_payload_max_length(64 * 1024);
    ServerRoutes routes(folder, config, library, digests, std::cerr);
    AccessLog log(std::cout, *AccessLog::formatNamed(line.accessLogFormat));
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
        const auto meter = server.meterOf(request);
        AccessLog::Entry entry;
        entry.client = routes.clientAddress().of(request);
        entry.status = response.status;
        entry.bodyBytes = meter ? meter->bodyBytes : response.body.size();
        if (meter) {
            entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - meter->started);
        }
        log.write(request, entry);
    });
    // A request whose route throws gets a plain 500; what went wrong goes to standard error
    // only (httplib would otherwise name it to the caller in a response header).
    server.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                    std::exception_ptr failure) {
        std::cerr << "tovik-server: " << request.method << " " << AccessLog::target(request)
                  << " failed: " << describe(failure) << std::endl;
        response = httplib::Response();
        answerError(response, 500, "Internal server error");
    });

    GracePeriod grace(server, std::chrono::seconds(line.shutdownGraceSeconds));
    ServerSignals signals(
        [&] {
            std::cout << "tovik-server: stopping; requests in progress get up to "
                      << line.shutdownGraceSeconds << " s to finish" << std::endl;
            routes.drain();
            server.stopAccepting();
            grace.start();
        },
        [&] {
            if (!tlsContext) {
                std::cerr << "tovik-server: SIGHUP: nothing to reload without TLS" << std::endl;
                return;
            }
            try {
                tlsContext->reload();
                std::cerr << "tovik-server: reloaded the TLS certificate and key" << std::endl;
            } catch (const std::exception& failure) {
                std::cerr << "tovik-server: kept the TLS certificate in use: " << failure.what()
                          << std::endl;
            }
        });

    int port = line.port;
    if (port == 0) {
        port = server.bind_to_any_port(line.listen);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(line.listen, port)) {
        port = 0;
    }
    if (port == 0) {
        std::cerr << "tovik-server: cannot listen on " << line.listen << " port " << line.port
                  << " (in use, or not an address of this machine)\n";
        return 1;
    }
    const bool v6 = line.listen.find(':') != std::string::npos;
    const std::string hostAndPort =
        (v6 ? "[" + line.listen + "]" : line.listen) + ":" + std::to_string(port);
    routes.install(server, hostAndPort);

    if (!tls && loopback) {
        std::cerr << "tovik-server: plain HTTP on loopback only; serve others through a TLS "
                     "proxy, or with --tls-cert and --tls-key"
                  << std::endl;
    } else if (!tls) {
        std::cerr << "tovik-server: warning: plain HTTP on " << line.listen
                  << " (--insecure-listen): keys and tokens cross the network in the clear "
                     "unless a proxy in front terminates TLS"
                  << std::endl;
    }
    // Announced once the socket is bound, so whoever waits for the line can connect at once.
    std::cout << "listening on " << (tls ? "https://" : "http://") << hostAndPort << std::endl;
    // A stop ends the accept loop with a closed socket, which the library counts as failure.
    const bool ok = server.listen_after_bind() || server.stopping();
    digests.save();
    std::cout << "tovik-server: stopped" << std::endl;
    return ok ? 0 : 1;
}
