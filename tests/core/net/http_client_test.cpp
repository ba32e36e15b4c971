/*
 * Runs HttpClient::send and HttpClient::stream against servers started inside the test and checks
 * both sides: what the caller gets back and what the server recorded. Most tests register an
 * answer for a path, build a request with get(), change the few fields under test and send it.
 * Error statuses come back as normal results, while transport failures, timeouts and too many
 * redirects throw HttpError. The last tests need no server: they cover httpOrigin, which reduces a
 * URL to scheme, host and port, and decodeBodyText, which turns body bytes into UTF-8 by content
 * type.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "errors.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

using namespace std::chrono_literals;

namespace {

// Sets the URL alone; method, limits and redirect count keep the defaults of HttpRequest until a
// test changes them.
HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// The repeating alphabet makes lost or swapped pieces visible. With 1000-byte chunks the second
// one starts at index 1000, and 1000 % 26 = 12 gives 'm', while the first starts with 'a'.
std::string repeated(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Registers /hop<n> redirecting to /hop<n-1>, down to /hop0 which answers "arrived".
void addRedirectChain(TestServer& server, int length) {
    // Asking for /hop<n> costs n redirects, so one server with length 6 can serve chains of 0 to
    // 6.
    for (int hop = 1; hop <= length; ++hop) {
        server.on("GET", "/hop" + std::to_string(hop),
                  TestResponse::redirect("/hop" + std::to_string(hop - 1)));
    }
    TestResponse last = TestResponse::text(200, "arrived");
    // Only the final answer carries this header, which lets a test tell its headers from those of
    // the redirects.
    last.headers.emplace_back("X-Hop", "last");
    server.on("GET", "/hop0", last);
}

// Status and headers only after three seconds.
TestResponse lateHeaders() {
    TestResponse late = TestResponse::text(200, "late");
    late.delay = 3s;
    return late;
}

// Prompt headers, then four 1000-byte chunks with a pause before each but the first.
TestResponse slowBody(std::chrono::milliseconds pause) {
    TestResponse slow = TestResponse::text(200, repeated(4000));
    // 4000 bytes in chunks of 1000 make four chunks and three pauses: a pause of 400 ms stretches
    // the body to 1.2 s, one of 1 s to 3 s.
    slow.chunkSize = 1000;
    slow.chunkDelay = pause;
    return slow;
}

// What one streamed request delivered; headCalled tells a head handler that ran from one that was
// never reached, which the status alone does not show.
struct Streamed {
    int status = 0;
    bool headCalled = false;
    std::string body;
};

Streamed streamAll(const HttpRequest& request) {
    Streamed result;
    result.status = HttpClient::stream(
        request, [&](int, const HttpHeaders&) { return result.headCalled = true; },
        [&](const char* data, std::size_t size) { result.body.append(data, size); });
    return result;
}

}  // namespace

TEST(HttpClientTest, GetReturnsStatusHeadersAndBodyAndSendsHeaders) {
    TestServer server;
    TestResponse answer = TestResponse::text(200, "hello", "text/plain; charset=utf-8");
    answer.headers.emplace_back("X-Answer", "42");
    server.on("GET", "/greeting", answer);

    HttpRequest request = get(server.url("/greeting?x=1"));
    request.headers = {{"X-Custom", "value one"}, {"Accept", "text/plain"}};
    const HttpResponse response = HttpClient::send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    // Sent as X-Answer and found as x-answer: header lookup ignores case, and a header that is
    // absent gives nullopt, not an empty string.
    EXPECT_EQ(response.header("x-answer"), "42");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The route is registered without the query, but the recorded target must still contain it.
    EXPECT_EQ(requests[0].target, "/greeting?x=1");
    EXPECT_EQ(requests[0].header("X-Custom"), "value one");
    EXPECT_EQ(requests[0].header("Accept"), "text/plain");
}

TEST(HttpClientTest, PostSendsBodyAndOnlyTheGivenContentType) {
    TestServer server;
    server.on("POST", "/login", TestResponse::json(R"({"ok":true})"));

    HttpRequest request = get(server.url("/login"));
    request.method = "POST";
    request.body = std::string(5000, 'k');  // large enough for curl to want "Expect"
    request.headers = {{"Content-Type", "application/json"}};
    const HttpResponse response = HttpClient::send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, request.body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // For large POST bodies curl may add "Expect: 100-continue" by itself and hold the body back
    // until the server reacts. The request must go out without that header.
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
}

TEST(HttpClientTest, HeadReturnsHeadersWithoutBody) {
    TestServer server;
    server.on("GET", "/file", TestResponse::text(200, repeated(1000), "application/zip"));

    HttpRequest request = get(server.url("/file"));
    request.method = "HEAD";
    const HttpResponse response = HttpClient::send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    // In an answer to HEAD, Content-Length states the size a GET would deliver. The client has to
    // report it without waiting for 1000 bytes that do not come.
    EXPECT_EQ(response.header("Content-Length"), "1000");
    EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST(HttpClientTest, ErrorStatusesAreReturnedNotThrown) {
    TestServer server;
    // The same path is registered again in each round, and the newest answer is the one expected.
    // 204 and 304 get an empty text because HTTP gives these statuses no body.
    for (int status : {204, 304, 401, 404, 500, 503}) {
        server.on("GET", "/s",
                  TestResponse::text(status, status == 204 || status == 304 ? "" : "no"));
        const HttpResponse response = HttpClient::send(get(server.url("/s")));
        EXPECT_EQ(response.status, status);
    }
}

TEST(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
    TestServer server;
    addRedirectChain(server, 6);
    struct Case {
        int chain;
        int maxRedirects;
        int expectedStatus;  // 0: too many redirects
    };
    // A limit of 0 means redirects are not followed: the 302 itself is returned, with its Location
    // as sent. With a positive limit, running past it is an error: five hops pass with a limit of
    // 5, the sixth throws.
    for (const Case& c :
         {Case{0, 0, 200}, Case{1, 0, 302}, Case{1, 1, 200}, Case{5, 5, 200}, Case{6, 5, 0}}) {
        SCOPED_TRACE("chain " + std::to_string(c.chain) + " max " + std::to_string(c.maxRedirects));
        HttpRequest request = get(server.url("/hop" + std::to_string(c.chain)));
        request.maxRedirects = c.maxRedirects;
        if (c.expectedStatus == 0) {
            EXPECT_THROW(HttpClient::send(request), HttpError);
            continue;
        }
        const HttpResponse response = HttpClient::send(request);
        EXPECT_EQ(response.status, c.expectedStatus);
        if (c.expectedStatus == 200) {
            EXPECT_EQ(response.body, "arrived");
            EXPECT_EQ(response.header("X-Hop"), "last");  // headers of the final response only
            EXPECT_EQ(response.header("Location"), std::nullopt);
        } else {
            EXPECT_EQ(response.header("Location"), "/hop0");
        }
    }
}

TEST(HttpClientTest, AuthorizationStaysWithTheOriginalPortAcrossRedirects) {
    TestServer origin;
    TestServer other;
    origin.on("GET", "/elsewhere", TestResponse::redirect(other.url("/target")));
    origin.on("GET", "/same", TestResponse::redirect(origin.url("/target")));
    origin.on("GET", "/target", TestResponse::text(200, "here"));
    other.on("GET", "/target", TestResponse::text(200, "there"));

    HttpRequest request = get(origin.url("/elsewhere"));
    request.maxRedirects = 5;
    request.headers = {{"Authorization", "Bearer secret-token"}, {"X-Plain", "kept"}};
    EXPECT_EQ(HttpClient::send(request).body, "there");
    ASSERT_EQ(other.requests().size(), 1u);
    // The redirect led to another origin, so the credentials must stay behind while an ordinary
    // header travels on. The first request, to the original server, did carry them.
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(other.requests()[0].header("X-Plain"), "kept");
    EXPECT_EQ(origin.requests().at(0).header("Authorization"), "Bearer secret-token");

    // On the same origin the header does travel, so the check above can see it.
    origin.clearRequests();
    request.url = origin.url("/same");
    EXPECT_EQ(HttpClient::send(request).body, "here");
    ASSERT_EQ(origin.requests().size(), 2u);
    // Index 0 is the request for /same and index 1 the redirected one for /target, which is the
    // one that matters here.
    EXPECT_EQ(origin.requests()[1].header("Authorization"), "Bearer secret-token");
}

TEST(HttpClientTest, MalformedUrlFailsBeforeAnythingIsSent) {
    TestServer server;
    const std::string base = server.baseUrl();
    // In turn: a raw space in the path, an empty text, a text without a scheme, an IPv6 bracket
    // that is not closed, and a port above 65535.
    for (const std::string& url : {base + "/with space", std::string(""), std::string("no scheme"),
                                   std::string("http://[::1/"), base + ":99999/x"}) {
        SCOPED_TRACE(url);
        try {
            HttpClient::send(get(url));
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            // The message has to mention the URL, which tells this error from a failed connection.
            EXPECT_NE(std::string(error.what()).find("URL"), std::string::npos) << error.what();
        }
    }
    // Two of the URLs begin with the address of this running server, so an empty list shows that
    // they were turned down before sending.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTest, OtherSchemesAreRefused) {
    TempDir dir;
    // The file really exists, so the error must come from refusing the scheme and not from a
    // missing file.
    dir.write("local.txt", "local");
    EXPECT_THROW(HttpClient::send(get("file://" + dir.file("local.txt"))), HttpError);
}

TEST(HttpClientTest, TransportFailuresThrowWithoutHeaderValues) {
    std::string refusedUrl;
    {
        // This server is gone at the end of the block, so its URL is left pointing at a port where
        // the connection should be refused.
        TestServer gone;
        refusedUrl = gone.url("/x");
    }
    TestServer server;
    TestResponse dropped = TestResponse::text(200, repeated(100000), "application/octet-stream");
    // 30000 of 100000 bytes breaks the answer off midway; the 0 further down breaks it off at the
    // start. Both must surface as errors, not as a short body.
    dropped.dropAfter = 30000;
    server.on("GET", "/dropped", dropped);
    TestResponse nothing = TestResponse::text(200, repeated(1000));
    nothing.dropAfter = 0;
    server.on("GET", "/empty-drop", nothing);

    for (const std::string& url : {refusedUrl, server.url("/dropped"), server.url("/empty-drop")}) {
        SCOPED_TRACE(url);
        HttpRequest request = get(url);
        request.headers = {{"Authorization", "Bearer secret-token"}};
        try {
            HttpClient::send(request);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            // The error text must not repeat the value of the Authorization header.
            EXPECT_EQ(std::string(error.what()).find("secret-token"), std::string::npos);
        }
        EXPECT_THROW(streamAll(request), HttpError);
    }
}

TEST(HttpClientTest, AHugeResponseHeaderSaysWhatWasTooLarge) {
    TestServer server;
    TestResponse huge = TestResponse::text(200, "body");
    // One header line of 16 MiB, far beyond the limit of 100 KiB that the expected message names.
    // If that limit changes, the message has to change with it.
    huge.headers = {{"X-Huge", std::string(16 * 1024 * 1024, 'h')}};
    server.on("GET", "/huge", huge);
    try {
        HttpClient::send(get(server.url("/huge")));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(),
                     "Response header too large: the server sent a header line of "
                     "more than 100 KiB");
    }
}

TEST(HttpClientTest, HeaderTimeoutLimitsTheWaitForHeadersOnly) {
    TestServer server;
    server.on("GET", "/late", lateHeaders());
    server.on("GET", "/slow-body", slowBody(400ms));

    HttpRequest request = get(server.url("/late"));
    // The server holds its headers back for 3 s, ten times this limit. The request object is
    // reused below, so the slow body runs under the same 300 ms.
    request.headerTimeout = 300ms;
    EXPECT_THROW(HttpClient::send(request), HttpError);

    // 1.2 s of body after prompt headers: a 300 ms header limit must not cut it.
    request.url = server.url("/slow-body");
    const HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, repeated(4000));
}

TEST(HttpClientTest, HeaderTimeoutCoversTheWholeRedirectChain) {
    TestServer server;
    server.on("GET", "/late", lateHeaders());
    server.on("GET", "/start", TestResponse::redirect("/late"));

    HttpRequest request = get(server.url("/start"));
    request.maxRedirects = 5;
    // The redirect itself is answered at once, so a clock that stopped at the first headers would
    // never run out. The wait for the headers of /late has to count as well.
    request.headerTimeout = 300ms;
    EXPECT_THROW(HttpClient::send(request), HttpError);
}

TEST(HttpClientTest, TotalTimeoutCutsASlowBody) {
    TestServer server;
    server.on("GET", "/slow-body", slowBody(1s));

    HttpRequest request = get(server.url("/slow-body"));
    // The headers and the first chunk arrive promptly; the limit runs out during the first pause
    // of 1 s, so it must also apply while the body is being read.
    request.totalTimeout = 500ms;
    EXPECT_THROW(HttpClient::send(request), HttpError);
}

TEST(HttpClientTest, StreamDeliversTheBodyInOrderAfterTheHead) {
    TempDir dir;
    // 3 MiB + 17 is 3145745 bytes. In server chunks of 100000 that makes 31 full ones and a last
    // one of 45745, so an uneven end is covered too.
    const std::string content = repeated(3 * 1024 * 1024 + 17);
    dir.write("big.bin", content);
    TestServer server;
    TestResponse file = TestResponse::file(dir.file("big.bin"));
    file.chunkSize = 100000;
    server.on("GET", "/big.bin", file);

    bool bodyBeforeHead = false;
    int headStatus = 0;
    std::optional<std::string> length;
    std::string body;
    const int status = HttpClient::stream(
        get(server.url("/big.bin")),
        [&](int s, const HttpHeaders& headers) {
            headStatus = s;
            // Borrowed only for its header lookup, since the handler receives the bare header
            // list.
            HttpResponse view;
            view.headers = headers;
            length = view.header("Content-Length");
            return true;
        },
        [&](const char* data, std::size_t size) {
            // headStatus stays 0 until the head handler has run, so a 0 here means that data came
            // too early.
            if (headStatus == 0) bodyBeforeHead = true;
            body.append(data, size);
        });

    EXPECT_EQ(status, 200);
    EXPECT_EQ(headStatus, 200);
    EXPECT_FALSE(bodyBeforeHead);
    EXPECT_EQ(length, std::to_string(content.size()));
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two texts of 3 MB each.
    EXPECT_TRUE(body == content);
}

// Interim answers (100 Continue, 103 Early Hints) come before the response in blocks of their
// own: the last block is the response, and its head alone reaches the handler.
TEST(HttpClientTest, OnlyTheLastBlockOfHeadersIsTheResponse) {
    RawServer server([](RawServer&, int socket) {
        if (!RawServer::readHead(socket)) return;
        RawServer::send(socket,
                        "HTTP/1.1 100 Continue\r\n\r\n"
                        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                        "HTTP/1.1 200 OK\r\nX-Final: yes\r\nContent-Length: 2\r\n"
                        "Connection: close\r\n\r\nok");
    });

    const HttpResponse response = HttpClient::send(get(server.url("/interim")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("X-Final"), "yes");
    // Link belongs to the 103 block; finding it here would mean that headers of an interim answer
    // were mixed into the response.
    EXPECT_EQ(response.header("Link"), std::nullopt);
    EXPECT_EQ(response.body, "ok");

    // Both variables are overwritten on each call of the head handler, so afterwards they hold
    // what the last call received.
    int headStatus = 0;
    HttpResponse head;
    HttpClient::stream(
        get(server.url("/interim")),
        [&](int status, const HttpHeaders& headers) {
            headStatus = status;
            head.headers = headers;
            return true;
        },
        [](const char*, std::size_t) {});
    EXPECT_EQ(headStatus, 200);
    EXPECT_EQ(head.header("X-Final"), "yes");
    EXPECT_EQ(head.header("Link"), std::nullopt);
}

TEST(HttpClientTest, HeadHandlerCanDeclineTheBody) {
    TestServer server;
    server.on("GET", "/missing", TestResponse::text(404, repeated(50000)));

    std::size_t received = 0;
    // The head handler returns false for anything but 200. Declining the body is not an error:
    // stream still returns the 404, and the data handler gets no bytes.
    const int status = HttpClient::stream(
        get(server.url("/missing")), [](int s, const HttpHeaders&) { return s == 200; },
        [&](const char*, std::size_t size) { received += size; });
    EXPECT_EQ(status, 404);
    EXPECT_EQ(received, 0u);
}

TEST(HttpClientTest, HeadHandlerRunsForEmptyBodies) {
    TestServer server;
    server.on("GET", "/empty", TestResponse::text(204, ""));
    const Streamed result = streamAll(get(server.url("/empty")));
    EXPECT_EQ(result.status, 204);
    // With an empty body there is no first piece of data to set off the head handler, so it has to
    // be called without one.
    EXPECT_TRUE(result.headCalled);
    EXPECT_EQ(result.body, "");
}

namespace {
// Not derived from std::exception, so the test passes only if the client hands on the thrown
// object itself and does not rebuild an error from its message.
struct HandlerFailure {
    int code;
};
}  // namespace

TEST(HttpClientTest, HandlerExceptionsPassThroughUnchanged) {
    TestServer server;
    server.on("GET", "/data", TestResponse::text(200, repeated(300000)));
    const HttpRequest request = get(server.url("/data"));

    try {
        HttpClient::stream(
            request, [](int, const HttpHeaders&) -> bool { throw HandlerFailure{1}; },
            [](const char*, std::size_t) {});
        ADD_FAILURE() << "no exception";
    } catch (const HandlerFailure& failure) {
        EXPECT_EQ(failure.code, 1);
    }

    std::size_t calls = 0;
    try {
        HttpClient::stream(
            request, [](int, const HttpHeaders&) { return true; },
            [&](const char*, std::size_t) {
                // The throw comes on the second call, after one piece was accepted. The test
                // relies on 300000 bytes arriving in at least two pieces.
                if (++calls == 2) throw InstallException("disk full");
            });
        ADD_FAILURE() << "no exception";
    } catch (const InstallException& failure) {
        EXPECT_STREQ(failure.what(), "disk full");
        EXPECT_EQ(calls, 2u);  // the transfer stopped at the failing chunk
    }
}

TEST(HttpClientTest, RequestsRunConcurrentlyFromManyThreads) {
    TestServer server;
    server.on("GET", "/n",
              [](const TestRequest& request) { return TestResponse::text(200, request.target); });
    // Six threads add to this counter, hence the atomic; the check against 6 * 5 = 30 comes after
    // they have all been joined.
    std::atomic<int> correct{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is by
        // reference and outlives them through the join. An exception that left this function would
        // end the whole test program.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string target = "/n?t=" + std::to_string(t) + "&i=" + std::to_string(i);
                // The server echoes the target, which differs for each request, so an answer
                // delivered to the wrong thread is not counted.
                if (HttpClient::send(get(server.url(target))).body == target) ++correct;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(correct.load(), 30);
}

TEST(HttpOriginTest, SchemeHostAndPortInOneForm) {
    // Scheme and host become lower case, the default port is written out, and path, query,
    // fragment and user data are dropped. That way two spellings of one origin compare equal as
    // strings. Other schemes and unreadable texts give nullopt.
    EXPECT_EQ(httpOrigin("https://Tovik.Example.com/api"), "https://tovik.example.com:443");
    EXPECT_EQ(httpOrigin("HTTPS://tovik.example.com:443/x?y#z"), "https://tovik.example.com:443");
    EXPECT_EQ(httpOrigin("http://tovik.example.com"), "http://tovik.example.com:80");
    EXPECT_EQ(httpOrigin("http://user:pw@127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(httpOrigin("http://[::1]:8080/"), "http://[::1]:8080");
    EXPECT_NE(httpOrigin("http://tovik.example.com"), httpOrigin("https://tovik.example.com"));
    EXPECT_EQ(httpOrigin("ftp://tovik.example.com/file"), std::nullopt);
    EXPECT_EQ(httpOrigin("not a url"), std::nullopt);
    EXPECT_EQ(httpOrigin(""), std::nullopt);
}

struct DecodeCase {
    std::optional<std::string> contentType;
    std::string bytes;
    std::optional<std::string> expected;  // none: DecodingError
};

class DecodeBodyTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBodyTextTest, DecodesByCharset) {
    const DecodeCase& c = GetParam();
    if (c.expected) {
        // The result is UTF-8 whatever the source charset: the single byte E9, read as ISO-8859-1,
        // comes out as C3 A9.
        EXPECT_EQ(decodeBodyText(c.bytes, c.contentType), *c.expected);
    } else {
        EXPECT_THROW(decodeBodyText(c.bytes, c.contentType), DecodingError);
    }
}

const std::string kCafeUtf8 = "caf\xC3\xA9";          // "café" in UTF-8
const std::string kCafeLatin1 = "caf\xE9";            // "café" in ISO-8859-1
// Each byte of the two-byte "é" is taken as a character of its own: C3 becomes C3 83 and A9
// becomes C2 A9.
const std::string kMojibake = "caf\xC3\x83\xC2\xA9";  // UTF-8 bytes read as ISO-8859-1

// A known charset parameter decides first; without one, application/json is strict UTF-8. All else
// falls back to ISO-8859-1, including charset names not supported here such as utf-16 and types
// that merely end in +json. Only UTF-8 and US-ASCII can therefore fail. The last case passes
// explicit lengths because its text contains a zero byte, at which a plain literal would end: 00
// stays 00 and FF becomes C3 BF, so two bytes turn into three.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeBodyTextTest,
    testing::Values(
        // application/json without charset is UTF-8.
        DecodeCase{"application/json", kCafeUtf8, kCafeUtf8},
        DecodeCase{"Application/JSON", kCafeUtf8, kCafeUtf8},
        DecodeCase{"application/json", "\xC3\x28", std::nullopt},
        DecodeCase{"application/json", "\xC0\xAF", std::nullopt},          // overlong
        DecodeCase{"application/json", "\xED\xA0\x80", std::nullopt},      // surrogate
        DecodeCase{"application/json", "ab\xE2\x82", std::nullopt},        // cut short
        DecodeCase{"application/json", "\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
        // A charset parameter selects by registered name or alias, any case, quoted or not.
        DecodeCase{"text/plain; charset=utf-8", kCafeUtf8, kCafeUtf8},
        DecodeCase{"text/html;charset=\"UTF-8\"", kCafeUtf8, kCafeUtf8},
        DecodeCase{"text/plain; CHARSET=csUTF8", kCafeUtf8, kCafeUtf8},
        DecodeCase{"text/plain; charset=utf-8", kCafeLatin1, std::nullopt},
        DecodeCase{"application/json; charset=ISO-8859-1", kCafeLatin1, kCafeUtf8},
        DecodeCase{"application/json; charset=latin1", kCafeUtf8, kMojibake},
        DecodeCase{"text/plain; charset=us-ascii", "plain", "plain"},
        DecodeCase{"text/plain; charset=US-ASCII", kCafeUtf8, std::nullopt},
        DecodeCase{"text/plain; charset=ansi_x3.4-1968", "\x80", std::nullopt},
        DecodeCase{"application/json; format=x; charset=iso646-us", "\xFF", std::nullopt},
        // Everything else is ISO-8859-1, where every byte is valid.
        DecodeCase{"text/plain", kCafeUtf8, kMojibake},
        DecodeCase{std::nullopt, kCafeUtf8, kMojibake}, DecodeCase{"", kCafeLatin1, kCafeUtf8},
        DecodeCase{"application/json; charset=utf-16", kCafeUtf8, kMojibake},
        DecodeCase{"application/json; charset=windows-1252", kCafeLatin1, kCafeUtf8},
        DecodeCase{"application/problem+json", kCafeUtf8, kMojibake},
        DecodeCase{std::nullopt, std::string("\x00\xFF", 2), std::string("\x00\xC3\xBF", 3)}));
