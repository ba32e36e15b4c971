#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "errors.h"
#include "models/json_read.h"
#include "net/http_client.h"
#include "services/api_service.h"
#include "services/client_update_service.h"
#include "support/raw_server.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;

// Answers every request with a head and then bytes without end, until the client goes.
void endlessBody(RawServer& server, int socket, const std::string& extraHeaders) {
    if (!RawServer::readHead(socket)) return;
    if (!RawServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
                                     extraHeaders + "Connection: close\r\n\r\n[")) {
        return;
    }
    const std::string chunk(64 * 1024, ' ');
    while (!server.stopping() && RawServer::send(socket, chunk)) {
    }
}

// Each answer read whole stops at its cap, whether the length is announced or not.
struct CapCase {
    const char* name;
    bool announced;  // a Content-Length far beyond the cap, then silence
};

class AnswerCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(AnswerCapTest, EveryAnswerReadWholeStopsAtItsCap) {
    const bool announced = GetParam().announced;
    RawServer server([announced](RawServer& self, int socket) {
        if (!announced) return endlessBody(self, socket, "");
        if (!RawServer::readHead(socket)) return;
        RawServer::send(
            socket, "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\nConnection: close\r\n\r\n");
        while (!self.stopping()) std::this_thread::sleep_for(20ms);
    });
    const std::string base = server.url("");
    const ApiService api(base, "linux-x64");
    try {
        api.fetchCatalog(std::nullopt);
        ADD_FAILURE() << "the catalog was taken";
    } catch (const PlainException& error) {
        EXPECT_STREQ(error.what(), "Exception: Catalog answer too large: more than 64 MiB");
    }
    try {
        api.postAuthApikey("key");
        ADD_FAILURE() << "the login answer was taken";
    } catch (const HttpBodyTooLarge& error) {
        EXPECT_STREQ(error.what(), "Answer too large: more than 1 MiB");
    }
    const ClientUpdateService updates(base);
    EXPECT_EQ(updates.fetchUpdateInfo(), std::nullopt);
    try {
        updates.fetchSha256Hex(server.url("/package.zip.sha256"), std::nullopt);
        ADD_FAILURE() << "the digest file was taken";
    } catch (const HttpBodyTooLarge& error) {
        EXPECT_STREQ(error.what(), "Answer too large: more than 64 KiB");
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, AnswerCapTest,
                         ::testing::Values(CapCase{"Endless", false},
                                           CapCase{"AnnouncedTooLong", true}),
                         [](const ::testing::TestParamInfo<CapCase>& info) {
                             return std::string(info.param.name);
                         });

// A server that takes the connection and then says nothing ends the request; one that is slow
// but keeps sending does not.
TEST(StallLimitTest, SilenceEndsTheRequestButASlowSteadyAnswerArrives) {
    RawServer silent([](RawServer& self, int socket) {
        RawServer::readHead(socket);
        while (!self.stopping()) std::this_thread::sleep_for(20ms);
    });
    HttpRequest request;
    request.url = silent.url("/api/v1/catalog");
    request.stallTimeout = 1s;
    try {
        HttpClient::send(request);
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "Server stopped answering");
    }

    RawServer slow([](RawServer&, int socket) {
        if (!RawServer::readHead(socket)) return;
        RawServer::send(socket,
                        "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(300ms);
            if (!RawServer::send(socket, "x")) return;
        }
    });
    request.url = slow.url("/");
    request.stallTimeout = 2s;
    EXPECT_EQ(HttpClient::send(request).body, "xxxxxxxx");
}

// A cut error body never ends in half a character.
TEST(CatalogErrorTextTest, TheCutNeverSplitsACharacter) {
    TestServer server;
    const std::string body = std::string(199, 'a') + "\xF0\x9F\x98\x80" + "tail";  // U+1F600
    server.on("GET", "/api/v1/catalog", TestResponse::text(503, body, "text/plain; charset=utf-8"));
    try {
        ApiService(server.baseUrl(), "linux-x64").fetchCatalog(std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const PlainException& error) {
        EXPECT_EQ(error.message(),
                  "Catalog unavailable. Status: 503. " + std::string(199, 'a') + "...");
    }
}

// The nesting limit is exact: 256 levels read, 257 are refused, even empty ones.
TEST(JsonDepthTest, TwoHundredFiftySixLevelsReadAndOneMoreIsRefused) {
    const auto nested = [](int levels) {
        return std::string(static_cast<size_t>(levels), '[') +
               std::string(static_cast<size_t>(levels), ']');
    };
    EXPECT_NO_THROW(json_read::parse(nested(256)));
    EXPECT_THROW(json_read::parse(nested(257)), JsonDepthError);
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    EXPECT_NO_THROW(json_read::parse("[\"" + std::string(300, '[') + "\\\"{\"]"));
}

// A number beyond any double is text the launcher cannot read, refused as such: the same
// parse_error as a syntax error, which the readers' callers expect.
TEST(JsonNumberTest, ANumberTooLargeForADoubleIsAParseError) {
    for (const std::string text : {"1e999", "[2E11111111111111111111]", "{\"a\": -1e400}"}) {
        EXPECT_THROW(json_read::parse(text), json_read::Json::parse_error) << text;
    }
    EXPECT_EQ(json_read::parse("[1e308]")[0].get<double>(), 1e308);
}

}  // namespace
