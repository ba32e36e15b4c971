#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/http_limits.h"

// One HTTP exchange on its own libcurl easy handle, closed when the exchange ends.
// TLS verification stays on. Authorization is never sent to another host, port or scheme
// after a redirect. Blocking: call it off the UI thread.

class CancelToken;
class DownloadRateLimit;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET", "HEAD" or "POST"
    std::string url;
    HttpHeaders headers;
    std::string body;  // sent with POST
    // Redirects followed, at most this many; 0 follows none.
    int maxRedirects = 0;
    // Limit on waiting for the status line and headers; none when absent.
    std::optional<std::chrono::milliseconds> headerTimeout;
    // Limit on the whole exchange, body included; none when absent.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Limit on making the connection.
    std::chrono::milliseconds connectTimeout = http_limits::kConnect;
    // The exchange fails with "Server stopped answering" when no byte arrives for this long
    // (whole seconds).
    std::chrono::milliseconds stallTimeout = http_limits::kStall;
    // For send(): a body larger than this fails with HttpBodyTooLarge; none when absent.
    std::optional<std::size_t> maxBodyBytes;
    // Checked while the exchange runs, also while no byte arrives; a canceled token ends it
    // with OperationCanceled. Must outlive the call.
    const CancelToken* cancel = nullptr;
    // The shared download budget the body's bytes are counted against: reading pauses while it
    // is spent (no limit when absent). Must outlive the call.
    DownloadRateLimit* rateLimit = nullptr;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // of the final response
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(const std::string& name) const;
};

// Transport failures (bad URL, refused connection, time-out, dropped body). what() is the
// client's own text; it never carries a header value.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection ended or went quiet in the middle of the exchange (after the server was
// reached): what a retry may get past.
class HttpInterrupted : public HttpError {
public:
    using HttpError::HttpError;
};

// No connection could be made (refused, unreachable, name not resolved, connect time-out).
class HttpConnectFailed : public HttpError {
public:
    using HttpError::HttpError;
};

// An answer larger than the request's maxBodyBytes: "Answer too large: more than <size>".
class HttpBodyTooLarge : public HttpError {
public:
    explicit HttpBodyTooLarge(std::size_t limit);
    std::size_t limit() const { return _limit; }
    // "64 MiB", "64 KiB", "100 bytes".
    static std::string sizeText(std::size_t bytes);

private:
    std::size_t _limit;
};

// One libcurl handle kept across exchanges, so that requests to the same server reuse its
// connection (and TLS session) instead of opening a new one each. One exchange at a time.
class HttpConnection {
public:
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    void* handle() const { return _handle; }

private:
    void* _handle;
};

class HttpClient {
public:
    // Called once the final status and headers are known. Return false to stop before the body.
    using HeadHandler = std::function<bool(int status, const HttpHeaders& headers)>;
    // Called for each piece of the body, in order.
    using ChunkHandler = std::function<void(const char* data, std::size_t size)>;

    // Sends the request and reads the whole body.
    static HttpResponse send(const HttpRequest& request);
    // Sends the request and streams the body to onChunk after onHead accepted it.
    // Returns the final status. Exceptions thrown by the handlers pass through unchanged.
    static int stream(const HttpRequest& request, const HeadHandler& onHead,
                      const ChunkHandler& onChunk);
    // The same over a kept connection.
    static int stream(const HttpRequest& request, const HeadHandler& onHead,
                      const ChunkHandler& onChunk, HttpConnection& connection);
};

// The origin of an absolute http or https URL as "scheme://host:port": scheme and host in lower
// case, the port always written (the scheme's default when the URL gives none). nullopt for a
// URL that does not parse or has another scheme.
std::optional<std::string> httpOrigin(const std::string& url);

// The Content-Length of a head (the first, compared without case), when it is a whole number;
// one too large for 64 bits reads as the largest there is, never as nothing.
std::optional<std::int64_t> httpContentLength(const HttpHeaders& headers);

// Decodes a body by its Content-Type: application/json without charset is UTF-8; a charset
// naming UTF-8, ISO-8859-1 or US-ASCII (any alias, any case) selects it; anything else is
// ISO-8859-1. Strict: invalid bytes throw DecodingError. Returns UTF-8.
std::string decodeBodyText(const std::string& body, const std::optional<std::string>& contentType);
