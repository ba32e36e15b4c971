#include "support/test_server.h"

// The packaged cpp-httplib library was built with these; its types must be seen the same way.
// (The Windows build uses the single header with what the build defines.)
#ifndef _WIN32
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#endif
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // `tolower` is undefined for negative values other than EOF, hence the casts to unsigned
        // char.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Where the body bytes come from: memory or a file read at the requested offset.
class BodySource {
public:
    explicit BodySource(const TestResponse& response) : _memory(response.body) {
        if (response.filePath.empty()) {
            _size = _memory.size();
            return;
        }
        // Opening at the end makes `tellg` below give the file's size. A non-empty `filePath`
        // takes precedence over `body`.
        _file.open(response.filePath, std::ios::binary | std::ios::ate);
        if (!_file) throw std::runtime_error("test server cannot open " + response.filePath);
        _size = static_cast<std::size_t>(_file.tellg());
    }

    std::size_t size() const { return _size; }

    std::string read(std::size_t offset, std::size_t length) {
        if (!_file.is_open()) return _memory.substr(offset, length);
        std::string buffer(length, '\0');
        _file.seekg(static_cast<std::streamoff>(offset));
        _file.read(buffer.data(), static_cast<std::streamsize>(length));
        // Near the end of the file fewer bytes may arrive than were asked for, so the buffer is
        // cut to what was read.
        buffer.resize(static_cast<std::size_t>(_file.gcount()));
        return buffer;
    }

private:
    std::string _memory;
    std::ifstream _file;
    std::size_t _size = 0;
};

}  // namespace

std::optional<std::string> TestRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

TestResponse TestResponse::text(int status, std::string body, const std::string& contentType) {
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    if (!contentType.empty()) response.headers.emplace_back("Content-Type", contentType);
    return response;
}

TestResponse TestResponse::json(std::string body, int status) {
    return text(status, std::move(body), "application/json");
}

TestResponse TestResponse::redirect(const std::string& location, int status) {
    TestResponse response;
    response.status = status;
    response.headers.emplace_back("Location", location);
    return response;
}

TestResponse TestResponse::file(const std::string& path, const std::string& contentType) {
    TestResponse response;
    response.filePath = path;
    response.headers.emplace_back("Content-Type", contentType);
    return response;
}

namespace {

std::unique_ptr<httplib::Server> makeServer(const std::optional<TestServerTls>& tls) {
    if (!tls) return std::make_unique<httplib::Server>();
    auto server =
        std::make_unique<httplib::SSLServer>(tls->certificatePath.c_str(), tls->keyPath.c_str());
    // The library reports a bad certificate or key only through `is_valid`, so it is checked here,
    // before anything tries to connect.
    if (!server->is_valid()) throw std::runtime_error("test server cannot load its certificate");
    return server;
}

}  // namespace

class TestServer::Impl {
public:
    // Members are initialised in the order of their declaration, so `_owned` must stay declared
    // before `_server`, which refers to the object it holds.
    explicit Impl(const std::optional<TestServerTls>& tls)
        : _owned(makeServer(tls)), _server(*_owned), _scheme(tls ? "https" : "http") {
        // The library's GET routes also receive HEAD requests. Routing everything through one
        // pattern leaves the lookup to `_handlers`, which may change while the server runs.
        _server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            dispatch(req, res);
        });
        _server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            dispatch(req, res);
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("test server cannot bind to 127.0.0.1");
        // The port is already bound at this point, so it is known before the thread starts.
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() only reaches a server whose accept loop has begun.
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~Impl() {
        {
            // The flag is set under the mutex so that a thread about to wait in `pause` cannot
            // miss the wake-up. Waiters are released before `stop`, or the join could last as long
            // as the longest delay.
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _server.stop();
        _thread.join();
    }

    int port() const { return _port; }
    const std::string& scheme() const { return _scheme; }

    void on(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard lock(_mutex);
        _handlers[{method, path}] = std::move(handler);
    }

    std::vector<TestRequest> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

    void clearRequests() {
        std::lock_guard lock(_mutex);
        _requests.clear();
    }

private:
    void dispatch(const httplib::Request& req, httplib::Response& res) {
        TestRequest request{req.method, req.path, req.target, {}, req.body};
        for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);

        Handler handler;
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(request);
            const std::string method = req.method == "HEAD" ? "GET" : req.method;
            auto it = _handlers.find({method, req.path});
            if (it != _handlers.end()) handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("no handler for " + req.method + " " + req.path, "text/plain");
            return;
        }
        const TestResponse response = handler(request);
        // The request is the library's own mutable one; only the handler sees it as const.
        if (response.rangeHandled) const_cast<httplib::Request&>(req).ranges.clear();
        respond(response, res);
    }

    void respond(const TestResponse& response, httplib::Response& res) {
        // When the server is stopping, the answer is left unfilled.
        if (!pause(response.delay)) return;
        res.status = response.status;
        std::string contentType;
        for (const auto& [name, value] : response.headers) {
            // The content type is kept aside because the provider call below sets that header
            // itself; adding it here as well would send it twice.
            if (sameName(name, "Content-Type")) {
                contentType = value;
            } else {
                res.set_header(name, value);
            }
        }
        // The provider runs after this function has returned, so it shares ownership of the
        // source. It also has to be copyable, which a source holding a file stream is not.
        auto source = std::make_shared<BodySource>(response);
        // An empty body needs no provider, so `dropAfter` and `chunkDelay` have no effect on it.
        if (source->size() == 0) {
            if (!contentType.empty()) res.set_header("Content-Type", contentType);
            return;
        }
        // A chunk size of 0 would produce an empty chunk, which the provider treats as a reason to
        // drop the connection.
        const std::size_t chunkSize = std::max<std::size_t>(response.chunkSize, 1);
        // With 100000 bytes, chunks of 65536 and `dropAfter` 70000, the provider sends 65536
        // bytes, then 4464, and breaks off at offset 70000 although 100000 were announced. A limit
        // at or above the size changes nothing.
        const std::size_t sendLimit =
            std::min(source->size(), response.dropAfter.value_or(SIZE_MAX));
        res.set_content_provider(
            source->size(), contentType.empty() ? "text/plain" : contentType,
            [this, source, chunkSize, sendLimit, chunkDelay = response.chunkDelay](
                std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Returning false makes the library close the connection mid-body.
                if (offset >= sendLimit) return false;
                if (offset > 0 && !pause(chunkDelay)) return false;
                const std::string chunk =
                    source->read(offset, std::min({length, chunkSize, sendLimit - offset}));
                // An empty chunk means the file could not supply the bytes, for instance because
                // it shrank after it was opened; the body ends there.
                return !chunk.empty() && sink.write(chunk.data(), chunk.size());
            });
    }

    // Waits, ending early when the server stops. Returns false when stopping.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(_mutex);
        // The mutex is released during the wait, so delayed answers do not block each other or
        // other requests. A zero duration returns at once and still reports whether the server is
        // stopping.
        return !_wake.wait_for(lock, duration, [this] { return _stopping; });
    }

    std::unique_ptr<httplib::Server> _owned;
    httplib::Server& _server;
    std::string _scheme;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> _handlers;
    std::vector<TestRequest> _requests;
};

TestServer::TestServer() : _impl(std::make_unique<Impl>(std::nullopt)) {}

TestServer::TestServer(const TestServerTls& tls) : _impl(std::make_unique<Impl>(tls)) {}

// Defined here because `Impl` is an incomplete type in the header, where `unique_ptr` could not
// delete it.
TestServer::~TestServer() = default;

int TestServer::port() const { return _impl->port(); }

std::string TestServer::baseUrl() const {
    return _impl->scheme() + "://127.0.0.1:" + std::to_string(port());
}

void TestServer::on(const std::string& method, const std::string& path, Handler handler) {
    _impl->on(method, path, std::move(handler));
}

void TestServer::on(const std::string& method, const std::string& path, TestResponse response) {
    // The response is captured by value, so each request gets a fresh copy of the same answer.
    _impl->on(method, path, [response](const TestRequest&) { return response; });
}

std::vector<TestRequest> TestServer::requests() const { return _impl->requests(); }

void TestServer::clearRequests() { _impl->clearRequests(); }
