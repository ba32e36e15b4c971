#include "serve_command.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include "access_log.h"
#include "app_library.h"
#include "caller_identity.h"
#include "ip_address.h"
#include "server_routes.h"

namespace {

// Blocks the stop signals in this thread (and so in every thread started after), and stops the
// server from a thread of its own that waits for them: no work in a signal handler.
class StopSignals {
public:
    explicit StopSignals(httplib::Server& server) {
        sigemptyset(&_set);
        sigaddset(&_set, SIGTERM);
        sigaddset(&_set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &_set, nullptr);
        _waiter = std::thread([this, &server] {
            int signal = 0;
            sigwait(&_set, &signal);
            if (!_done) server.stop();
        });
    }
    ~StopSignals() {
        _done = true;
        pthread_kill(_waiter.native_handle(), SIGTERM);
        _waiter.join();
    }

private:
    sigset_t _set;
    std::atomic<bool> _done{false};
    std::thread _waiter;
};

// What a failed request threw, for the server's own error output.
std::string describe(const std::exception_ptr& failure) {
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
    DigestCache digests(folder.root, folder.cacheDir() + "/digests.json");
    std::error_code ignored;
    std::filesystem::create_directories(folder.cacheDir(), ignored);
    AppLibrary library(folder, config, digests, std::cerr);
    library.rescan();

    httplib::Server server;
    StopSignals stopSignals(server);
    AccessLog log(std::cout);
    server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
        log.write(request, response);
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
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_payload_max_length(64 * 1024);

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
    ServerRoutes routes(folder, config, library, digests);
    routes.install(server, hostAndPort);

    // Announced once the socket is bound, so whoever waits for the line can connect at once.
    std::cout << "listening on http://" << hostAndPort << std::endl;
    const bool ok = server.listen_after_bind();
    digests.save();
    std::cout << "tovik-server: stopped" << std::endl;
    return ok ? 0 : 1;
}
