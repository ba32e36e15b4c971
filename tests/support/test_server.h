#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"

// A request as the test server received it.
struct TestRequest {
    std::string method;  // "GET", "HEAD", "POST", ...
    std::string path;    // without the query
    std::string target;  // path and query exactly as sent
    HttpHeaders headers;
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(const std::string& name) const;
};

// What the test server answers. The body comes from `body`, or from the file at `filePath`
// read in chunks of `chunkSize` (so that large files never sit in memory).
struct TestResponse {
    int status = 200;
    // Sent as given. Without a Content-Type the server library sends "text/plain".
    HttpHeaders headers;
    std::string body;
    std::string filePath;
    // Waited before the status line and headers are sent.
    std::chrono::milliseconds delay{0};
    std::size_t chunkSize = 64 * 1024;
    // Waited before each body chunk after the first: a slow body.
    std::chrono::milliseconds chunkDelay{0};
    // The full length is announced, but the connection is dropped after this many body bytes.
    std::optional<std::size_t> dropAfter;
    // The handler answered a Range request itself (its own 206, or 200 on purpose): the server
    // library then leaves the body as it is instead of cutting it by the Range header.
    bool rangeHandled = false;

    static TestResponse text(int status, std::string body,
                             const std::string& contentType = "text/plain");
    static TestResponse json(std::string body, int status = 200);
    static TestResponse redirect(const std::string& location, int status = 302);
    static TestResponse file(const std::string& path,
                             const std::string& contentType = "application/octet-stream");
};

// The certificate and private key (PEM files) a TestServer serves HTTPS with.
struct TestServerTls {
    std::string certificatePath;
    std::string keyPath;
};

// An HTTP server on 127.0.0.1 with a port chosen by the OS, running on its own threads from
// construction to destruction. Handlers may be set or replaced at any time; a path with no
// handler answers 404. Every request received is recorded.
class TestServer {
public:
    using Handler = std::function<TestResponse(const TestRequest&)>;

    TestServer();
    // Serves HTTPS with this certificate instead of plain HTTP.
    explicit TestServer(const TestServerTls& tls);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" ("https://" when serving TLS), without a trailing slash.
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }

    // Answers method and path (without query; GET handlers also answer HEAD).
    void on(const std::string& method, const std::string& path, Handler handler);
    void on(const std::string& method, const std::string& path, TestResponse response);

    std::vector<TestRequest> requests() const;
    void clearRequests();

private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};
