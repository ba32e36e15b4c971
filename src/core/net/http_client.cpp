#include "net/http_client.h"

#include "cancel_token.h"
#include "errors.h"
#include "net/download_rate_limit.h"
#include "net/http_client_testing.h"
#include "net/http_proxy.h"
#include "services/launcher_log.h"

#include <QString>
#include <QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace {

std::string toLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isBlank);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return begin < end ? std::string(begin, end) : std::string();
}

void ensureCurlInitialised() {
    // curl_global_init is not itself thread-safe; requests may start on any pool thread.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError("The HTTP library could not be initialised");
        }
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl keeps each response header line in a buffer of this size and gives up on a longer one
// (as CURLE_OUT_OF_MEMORY before 8.6, CURLE_TOO_LARGE since), which says nothing of the cause.
constexpr const char* kHeaderTooLarge =
    "Response header too large: the server sent a header line of more than 100 KiB";

bool isTooLarge(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE) return true;
#endif
    return code == CURLE_OUT_OF_MEMORY;
}

// The server was reached, but the exchange broke off: a dropped connection or a cut body.
bool isInterruption(CURLcode code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_GOT_NOTHING || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM;
}

bool isConnectFailure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_OPERATION_TIMEDOUT;
}

bool isFollowedRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The code of a status line ("HTTP/1.1 200 OK", "HTTP/2 404"); 0 when there is none.
long statusOfLine(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.size() < space + 4) return 0;
    long code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

struct TestCaBundle {
    std::mutex mutex;
    std::optional<std::string> path;
};

TestCaBundle& testCaBundle() {
    static TestCaBundle bundle;
    return bundle;
}

std::optional<std::string> currentTestCaBundle() {
    TestCaBundle& bundle = testCaBundle();
    std::lock_guard lock(bundle.mutex);
    return bundle.path;
}

// State shared with the libcurl callbacks of one exchange.
class Exchange {
public:
    Exchange(CURL* easy, const HttpRequest& request, const HttpClient::HeadHandler& onHead,
             const HttpClient::ChunkHandler& onChunk)
        : _easy(easy),
          _request(request),
          _onHead(onHead),
          _onChunk(onChunk),
          _started(std::chrono::steady_clock::now()),
          _lastByte(_started) {}

    static size_t headerCallback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Exchange*>(self)->guarded(
            [&] { return static_cast<Exchange*>(self)->onHeaderLine(data, size * count); });
    }

    static size_t writeCallback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Exchange*>(self)->guarded(
            [&] { return static_cast<Exchange*>(self)->onBody(data, size * count); });
    }

    static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* exchange = static_cast<Exchange*>(self);
        return exchange->headerDeadlinePassed() || exchange->canceled() || exchange->stallPassed()
                   ? 1
                   : 0;
    }

    // After a successful transfer: a response without body still gets its head handled.
    void finish() {
        if (!_headHandled) handleHead();
    }

    int status() const { return static_cast<int>(currentStatus()); }
    const HttpHeaders& headers() const { return _headers; }
    bool stoppedByHandler() const { return _stoppedByHandler; }
    bool headerTimedOut() const { return _headerTimedOut; }
    bool stalled() const { return _stalled; }
    bool headReceived() const { return _headHandled || _headersComplete; }
    bool canceled() const { return CancelToken::isCanceled(_request.cancel); }
    void rethrowHandlerError() const {
        if (_error) std::rethrow_exception(_error);
    }

private:
    template <typename Step>
    size_t guarded(Step step) {
        try {
            return step();
        } catch (...) {
            // Unwinding through libcurl is not allowed: keep the error, abort the transfer
            // and rethrow it once curl_easy_perform has returned.
            _error = std::current_exception();
            return 0;
        }
    }

    long currentStatus() const {
        long status = 0;
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    size_t onHeaderLine(const char* data, size_t size) {
        _lastByte = std::chrono::steady_clock::now();
        if (_headHandled) return size;  // trailers of a chunked body: not part of the head
        std::string line(data, size);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new block of headers starts (after 1xx, a redirect or a proxy's tunnel answer):
            // only the last one, the server's response, counts.
            _headers.clear();
            _headersComplete = false;
            _blockStatus = statusOfLine(line);
            return size;
        }
        if (trim(line).empty()) {
            _headersComplete = isResponseBlock() && !awaitingAnotherResponse();
            // The final head is handled as soon as it is complete, not with the first body
            // byte: a length that is refused must not wait for a body that may never come.
            if (_headersComplete && !handleHead()) {
                _stoppedByHandler = true;
                return 0;
            }
            return size;
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            _headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        return size;
    }

    // Whether the block of headers that just ended is the server's answer to the request, and
    // not a proxy's answer to CONNECT: libcurl records a tunnel's status apart from the
    // response's, so the status the block began with is then not the response's status.
    bool isResponseBlock() const { return _blockStatus != 0 && _blockStatus == currentStatus(); }

    // Whether the response whose head just ended is followed by another one in this exchange.
    bool awaitingAnotherResponse() const {
        const long status = currentStatus();
        if (status >= 100 && status < 200) return true;
        if (_request.maxRedirects <= 0 || !isFollowedRedirectStatus(status)) return false;
        return std::any_of(_headers.begin(), _headers.end(),
                           [](const auto& h) { return toLower(h.first) == "location"; });
    }

    size_t onBody(const char* data, size_t size) {
        _lastByte = std::chrono::steady_clock::now();
        if (!_headHandled && !handleHead()) {
            _stoppedByHandler = true;
            return 0;
        }
        if (_onChunk && size > 0) _onChunk(data, size);
        if (_request.rateLimit && size > 0) {
            // Held here while the budget is spent: the socket is not read meanwhile, so the
            // server is slowed by TCP itself. The wait is no stall.
            _request.rateLimit->take(size, _request.cancel);
            _lastByte = std::chrono::steady_clock::now();
        }
        return size;
    }

    bool handleHead() {
        _headHandled = true;
        _headersComplete = true;
        return _onHead ? _onHead(status(), _headers) : true;
    }

    // No byte for the whole stall time, measured from the last byte itself: libcurl's own
    // low-speed check averages over a few seconds and so notices a stall after a burst late.
    bool stallPassed() {
        if (std::chrono::steady_clock::now() - _lastByte < _request.stallTimeout) return false;
        _stalled = true;
        return true;
    }

    bool headerDeadlinePassed() {
        if (!_request.headerTimeout || _headersComplete || _headHandled) return false;
        if (std::chrono::steady_clock::now() - _started < *_request.headerTimeout) return false;
        _headerTimedOut = true;
        return true;
    }

    CURL* _easy;
    const HttpRequest& _request;
    const HttpClient::HeadHandler& _onHead;
    const HttpClient::ChunkHandler& _onChunk;
    std::chrono::steady_clock::time_point _started;
    std::chrono::steady_clock::time_point _lastByte;
    HttpHeaders _headers;
    // The status line's code of the block of headers being read.
    long _blockStatus = 0;
    bool _headersComplete = false;
    bool _headHandled = false;
    bool _stoppedByHandler = false;
    bool _headerTimedOut = false;
    bool _stalled = false;
    std::exception_ptr _error;
};

UrlHandle parseUrl(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed) throw HttpError("Out of memory");
    const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) {
        throw HttpError(std::string("Invalid URL: ") + curl_url_strerror(code));
    }
    return parsed;
}

HeaderList buildHeaders(const HttpRequest& request) {
    curl_slist* list = nullptr;
    const auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw HttpError("Out of memory");
        }
        list = grown;
    };
    for (const auto& [name, value] : request.headers) append(name + ": " + value);
    // libcurl would otherwise add "Expect: 100-continue" to larger POST bodies.
    if (request.method == "POST") append("Expect:");
    return HeaderList(list);
}

template <typename Value>
void setOption(CURL* easy, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

int perform(const HttpRequest& request, const HttpClient::HeadHandler& onHead,
            const HttpClient::ChunkHandler& onChunk, HttpHeaders* headersOut,
            HttpConnection* connection = nullptr) {
    ensureCurlInitialised();
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        throw HttpError("Unsupported HTTP method: " + request.method);
    }
    // Parsed before anything else so that a malformed URL fails before any connection.
    UrlHandle url = parseUrl(request.url);
    HeaderList headerList = buildHeaders(request);

    EasyHandle easyHandle(connection ? nullptr : curl_easy_init());
    CURL* easy = connection ? static_cast<CURL*>(connection->handle()) : easyHandle.get();
    if (!easy) throw HttpError("The HTTP library could not create a request");
    // A kept handle forgets the last exchange's options but keeps its open connection.
    if (connection) curl_easy_reset(easy);
    Exchange exchange(easy, request, onHead, onChunk);
    std::array<char, CURL_ERROR_SIZE> errorText{};

    setOption(easy, CURLOPT_CURLU, url.get());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_ERRORBUFFER, errorText.data());
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    // Trust the certificates of the Windows store, as every other program there does (Schannel
    // does so anyway; an OpenSSL-backed libcurl needs the flag). Revocation is checked, but a
    // certificate whose revocation list cannot be reached or is not named (an offline machine,
    // many corporate CAs) is not refused for that alone; a revoked one still is.
    setOption(easy, CURLOPT_SSL_OPTIONS,
              static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    if (const std::optional<std::string> bundle = currentTestCaBundle()) {
        setOption(easy, CURLOPT_CAINFO, bundle->c_str());
    }
    // Credentials go only to the host, port and scheme the caller named.
    setOption(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    setOption(easy, CURLOPT_FORBID_REUSE, connection ? 0L : 1L);
    // Under a speed limit, smaller pieces keep its waits short and the rate even.
    setOption(
        easy, CURLOPT_BUFFERSIZE,
        request.rateLimit ? static_cast<long>(request.rateLimit->receiveChunk()) : 256L * 1024L);
    setOption(easy, CURLOPT_HTTPHEADER, headerList.get());
    applyProxy(easy, url.get());
    // A proxy's answer to CONNECT ("200 Connection established" and its headers) is not the
    // server's response: keep it out of the headers the exchange reads.
    setOption(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setOption(easy, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    setOption(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.maxRedirects, 0)));
    if (request.method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setOption(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    const auto connectLimit = request.headerTimeout
                                  ? std::min(*request.headerTimeout, request.connectTimeout)
                                  : request.connectTimeout;
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
    // A server that goes quiet, before the head or in the body: less than one byte a second
    // over the whole stall time.
    setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(
        easy, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(request.stallTimeout).count())));
    // Also called about once a second while nothing arrives: the stall and cancel checks.
    setOption(easy, CURLOPT_NOPROGRESS, 0L);
    setOption(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::progressCallback);
    setOption(easy, CURLOPT_XFERINFODATA, &exchange);
    if (request.totalTimeout) {
        setOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout->count()));
    }
    setOption(easy, CURLOPT_HEADERFUNCTION, &Exchange::headerCallback);
    setOption(easy, CURLOPT_HEADERDATA, &exchange);
    setOption(easy, CURLOPT_WRITEFUNCTION, &Exchange::writeCallback);
    setOption(easy, CURLOPT_WRITEDATA, &exchange);

    const CURLcode code = curl_easy_perform(easy);
    exchange.rethrowHandlerError();
    if (code == CURLE_WRITE_ERROR && exchange.stoppedByHandler()) {
        if (headersOut) *headersOut = exchange.headers();
        return exchange.status();
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.canceled()) throw OperationCanceled();
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.stalled()) {
        throw HttpInterrupted("Server stopped answering");
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.headerTimedOut()) {
        throw HttpError("No response headers within " +
                        std::to_string(request.headerTimeout->count()) + " ms");
    }
    if (isTooLarge(code) && !exchange.headReceived()) throw HttpError(kHeaderTooLarge);
    if (code == CURLE_OPERATION_TIMEDOUT && !request.totalTimeout) {
        // Past the connection, the only time limit is the stall limit.
        curl_off_t connected = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected > 0) throw HttpInterrupted("Server stopped answering");
    }
    if (code != CURLE_OK) {
        // The error buffer holds curl's detail (host, port, reason), never a header value.
        const std::string detail = errorText[0] != '\0' ? errorText.data() : "";
        const std::string text = detail.empty() ? curl_easy_strerror(code) : detail;
        if (isInterruption(code)) throw HttpInterrupted(text);
        if (isConnectFailure(code)) throw HttpConnectFailed(text);
        throw HttpError(text);
    }
    exchange.finish();
    if (headersOut) *headersOut = exchange.headers();
    return exchange.status();
}

// Registered names and aliases, lower case. ISO-8859-1 needs no list: every name that is
// not UTF-8 or US-ASCII reads as ISO-8859-1.
bool isUtf8Name(const std::string& name) { return name == "utf-8" || name == "csutf8"; }

bool isAsciiName(const std::string& name) {
    static const std::array<const char*, 10> names = {
        "us-ascii",  "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
        "iso646-us", "us",       "ibm367",         "cp367",          "csascii"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Charset { Utf8, Latin1, Ascii };

Charset charsetOf(const std::optional<std::string>& contentType) {
    if (!contentType) return Charset::Latin1;
    const std::string& value = *contentType;
    const std::string mediaType = toLower(trim(value.substr(0, value.find(';'))));
    std::optional<std::string> charset;
    for (size_t start = value.find(';'); start != std::string::npos;) {
        const size_t end = value.find(';', start + 1);
        const std::string parameter = value.substr(start + 1, end - start - 1);
        const size_t equals = parameter.find('=');
        if (equals != std::string::npos &&
            toLower(trim(parameter.substr(0, equals))) == "charset") {
            std::string name = trim(parameter.substr(equals + 1));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            charset = toLower(trim(name));
            break;
        }
        start = end;
    }
    if (!charset) return mediaType == "application/json" ? Charset::Utf8 : Charset::Latin1;
    if (isUtf8Name(*charset)) return Charset::Utf8;
    if (isAsciiName(*charset)) return Charset::Ascii;
    return Charset::Latin1;
}

}  // namespace

void setHttpTestCaBundle(std::optional<std::string> pemPath) {
    TestCaBundle& bundle = testCaBundle();
    std::lock_guard lock(bundle.mutex);
    bundle.path = std::move(pemPath);
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    const std::string wanted = toLower(name);
    for (const auto& [key, value] : headers) {
        if (toLower(key) == wanted) return value;
    }
    return std::nullopt;
}

HttpBodyTooLarge::HttpBodyTooLarge(std::size_t limit)
    : HttpError("Answer too large: more than " + sizeText(limit)), _limit(limit) {}

std::string HttpBodyTooLarge::sizeText(std::size_t bytes) {
    if (bytes >= http_limits::kMiB && bytes % http_limits::kMiB == 0) {
        return std::to_string(bytes / http_limits::kMiB) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

// "host:port/path" of a URL: never its query, which may carry a signature, nor user info.
std::string loggedTarget(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return "(invalid URL)";
    }
    const auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value) text = value;
        curl_free(value);
        return text;
    };
    const std::string port = part(CURLUPART_PORT);
    return part(CURLUPART_HOST) + (port.empty() ? "" : ":" + port) + part(CURLUPART_PATH);
}

// One log line per exchange: method, host, path, status, body bytes, time; or its failure.
int loggedPerform(const HttpRequest& request, const HttpClient::HeadHandler& onHead,
                  const HttpClient::ChunkHandler& onChunk, HttpHeaders* headersOut) {
    if (!LauncherLog::isStarted()) return perform(request, onHead, onChunk, headersOut);
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    const auto elapsed = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count()) +
               " ms";
    };
    const std::string what = "HTTP " + request.method + " " + loggedTarget(request.url);
    try {
        const int status = perform(
            request, onHead,
            [&](const char* data, std::size_t size) {
                bytes += size;
                if (onChunk) onChunk(data, size);
            },
            headersOut);
        LauncherLog::write(what + ": " + std::to_string(status) + ", " + std::to_string(bytes) +
                           " bytes, " + elapsed());
        return status;
    } catch (const OperationCanceled&) {
        LauncherLog::write(what + ": canceled after " + std::to_string(bytes) + " bytes, " +
                           elapsed());
        throw;
    } catch (const std::exception& error) {
        LauncherLog::write(what + ": failed after " + std::to_string(bytes) + " bytes, " +
                           elapsed() + ": " + error.what());
        throw;
    }
}

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request) {
    HttpResponse response;
    const std::optional<std::size_t> limit = request.maxBodyBytes;
    // The announced length is refused before a byte of the body is read.
    const HeadHandler checkLength = [&](int, const HttpHeaders& headers) {
        const std::optional<std::int64_t> length = httpContentLength(headers);
        if (length && static_cast<std::uint64_t>(*length) > *limit) throw HttpBodyTooLarge(*limit);
        return true;
    };
    response.status = loggedPerform(
        request, limit ? checkLength : HeadHandler(),
        [&](const char* data, std::size_t size) {
            if (limit && response.body.size() + size > *limit) throw HttpBodyTooLarge(*limit);
            response.body.append(data, size);
        },
        &response.headers);
    return response;
}

int HttpClient::stream(const HttpRequest& request, const HeadHandler& onHead,
                       const ChunkHandler& onChunk) {
    return loggedPerform(request, onHead, onChunk, nullptr);
}

int HttpClient::stream(const HttpRequest& request, const HeadHandler& onHead,
                       const ChunkHandler& onChunk, HttpConnection& connection) {
    return perform(request, onHead, onChunk, nullptr, &connection);
}

HttpConnection::HttpConnection() : _handle((ensureCurlInitialised(), curl_easy_init())) {
    if (!_handle) throw HttpError("The HTTP library could not create a request");
}

HttpConnection::~HttpConnection() { curl_easy_cleanup(static_cast<CURL*>(_handle)); }

std::optional<std::string> httpOrigin(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK || !value) {
            return std::nullopt;
        }
        std::string text(value);
        curl_free(value);
        return text;
    };
    const std::optional<std::string> scheme = part(CURLUPART_SCHEME, 0);
    const std::optional<std::string> host = part(CURLUPART_HOST, 0);
    const std::optional<std::string> port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    const std::string lowerScheme = toLower(*scheme);
    if (lowerScheme != "http" && lowerScheme != "https") return std::nullopt;
    return lowerScheme + "://" + toLower(*host) + ":" + *port;
}

std::optional<std::int64_t> httpContentLength(const HttpHeaders& headers) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [name, value] : headers) {
        if (toLower(name) != "content-length") continue;
        const std::string digits = trim(value);
        if (digits.empty()) continue;
        std::int64_t length = 0;
        bool number = true;
        for (const char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                number = false;
                break;
            }
            const int digit = c - '0';
            length = length > (kLargest - digit) / 10 ? kLargest : length * 10 + digit;
        }
        if (number) return length;
    }
    return std::nullopt;
}

std::string decodeBodyText(const std::string& body, const std::optional<std::string>& contentType) {
    switch (charsetOf(contentType)) {
        case Charset::Utf8: {
            // Valid UTF-8 is returned as it came; the decoder only checks it.
            QStringDecoder decoder(
                QStringConverter::Utf8,
                QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
            const QString decoded = decoder(QByteArrayView(body.data(), qsizetype(body.size())));
            if (decoder.hasError()) throw DecodingError("The response is not valid UTF-8");
            return body;
        }
        case Charset::Ascii: {
            const auto high = std::find_if(body.begin(), body.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x80;
            });
            if (high != body.end()) {
                throw DecodingError("The response is not valid US-ASCII: byte " +
                                    std::to_string(static_cast<unsigned char>(*high)) +
                                    " at offset " + std::to_string(high - body.begin()));
            }
            return body;
        }
        case Charset::Latin1:
            return QString::fromLatin1(body.data(), qsizetype(body.size())).toStdString();
    }
    return body;
}
