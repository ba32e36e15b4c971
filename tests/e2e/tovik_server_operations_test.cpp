// tovik-server as a publisher runs it for many users, spoken to over real sockets on
// 127.0.0.0/8: the health check, login rate limits by address and by key, limits on request
// size, time and connections, graceful stops, the access log, and HTTPS with a throw-away
// certificate authority.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "services/api_service.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "support/tovik_server_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;

// Stops and restarts take longer than a rescan: up to 30 seconds.
bool eventually30s(const std::function<bool()>& condition) { return eventually(condition, 30s); }

// A TCP connection to the server from a chosen loopback address.
class Connection {
public:
    // Nothing here throws: a failed step leaves connected() false, which the callers ask for. A
    // receiveBuffer of 0 keeps the system's size; a small one makes the server's sending stall
    // soon when the test does not read.
    Connection(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Has to come before connect(), since the size of the TCP window is settled while the
        // connection is set up.
        if (receiveBuffer > 0) {
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { ::close(_fd); }
    // A copy would close the same descriptor a second time, perhaps after the system has given its
    // number to another connection.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return _connected; }
    bool send(const std::string& text) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error; the signal sent
        // otherwise would end the whole test program. Sending just a part of the text counts as a
        // failure too.
        return ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Up to `size` bytes, waiting at most `timeout`; "" at the end or on a time-out.
    std::string read(std::size_t size, std::chrono::milliseconds timeout = 30s) {
        pollfd entry{_fd, POLLIN, 0};
        // 0 is the time-out and -1 an error; both are reported as "".
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return "";
        std::string buffer(size, '\0');
        const ssize_t got = ::recv(_fd, buffer.data(), size, 0);
        // recv gives 0 when the server has closed and -1 on an error such as a reset. Both leave
        // an empty string, so callers cannot tell them from a time-out.
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buffer;
    }
    // True when the server answers or closes within the time.
    bool answeredWithin(std::chrono::milliseconds timeout) {
        pollfd entry{_fd, POLLIN, 0};
        // poll also wakes up when the other side closes. Nothing is taken from the socket, so the
        // answer can still be read afterwards.
        return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
    }
    // Everything until the server closes.
    std::string readAll(std::chrono::milliseconds timeout = 30s) {
        std::string all;
        // The time counts for each part and not for the whole. A pause longer than it ends the
        // loop just as a close does.
        for (std::string part; !(part = read(64 * 1024, timeout)).empty();) all += part;
        return all;
    }

private:
    int _fd = -1;
    bool _connected = false;
};

int statusOf(const std::string& answer) {
    // "HTTP/1.1 " has 9 characters, so "HTTP/1.1 200 OK" gives "200" from position 9. Anything
    // else, the empty answer included, gives 0, which stands for no HTTP answer.
    return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

std::string headerOf(const std::string& answer, const std::string& name) {
    // Cut at the blank line, so that text in the body is not taken for a header. The name has to
    // match in upper and lower case as well.
    std::istringstream lines(answer.substr(0, answer.find("\r\n\r\n")));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > name.size() + 1 && line.compare(0, name.size() + 1, name + ":") == 0) {
            std::string value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r')) value.pop_back();
            return value;
        }
    }
    return "";
}

// Sends the text on a new connection and reads until the server closes. The text therefore has to
// ask for "Connection: close" in its last request; a connection kept open would cost the full read
// time-out. "" means that connecting or sending failed, or that nothing came back.
std::string request(int port, const std::string& text, const std::string& from = "127.0.0.1") {
    Connection connection(port, from);
    if (!connection.connected() || !connection.send(text)) return "";
    return connection.readAll();
}

// The extra headers are put in the middle of the head, so each has to end with "\r\n" itself.
std::string loginRequest(const std::string& key, const std::string& extraHeaders = "") {
    const std::string body = Json{{"apiKey", key}}.dump();
    return "POST /api/v1/auth/apikey HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The last "\r\n" is the blank line that ends the head; extra headers without their own line end
// would swallow it.
std::string getRequest(const std::string& target, const std::string& extraHeaders = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           extraHeaders + "\r\n";
}

struct ServedFolder {
    TempDir data;
    // Needs `data` to be declared above it, as its path is used while this member is set up.
    std::map<std::string, std::string> keys = initTovikServer(kServer, data.file("data"), true);
    std::string dir() const { return data.file("data"); }
    // A large archive of hello-shell, as version 9.0.0, of `size` bytes.
    std::string addArchive(std::size_t size) const {
        const std::string relative = "apps/hello-shell/9.0.0/" + kPlatform + "/big-9.0.0.zip";
        fs::create_directories(fs::path(dir() + "/" + relative).parent_path());
        std::ofstream out(dir() + "/" + relative, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
        // Writes the same 1 MiB block again and again and shortens the last one to what is left.
        // 48 MiB make 48 full blocks, without holding the whole archive in memory.
        for (std::size_t left = size; left > 0;) {
            const std::size_t part = std::min(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(part));
            left -= part;
        }
        return "/downloads/" + relative;
    }
};

// ---------------------------------------------------------------- health

TEST(TovikServerHealth, AnswersWithTheVersionWhileTheDataFolderIsThere) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string ok = request(server.port(), getRequest("/healthz"));
    ASSERT_EQ(statusOf(ok), 200) << ok;
    // The 4 skips the blank line itself, "\r\n\r\n", so that parsing starts at the body.
    const Json body = Json::parse(ok.substr(ok.find("\r\n\r\n") + 4));
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["version"], TOVIK_VERSION);

    // The shared folder gone (an unmounted share): out of the balancer until it is back.
    fs::rename(folder.dir() + "/apps", folder.dir() + "/apps.away");
    // No wait before this request: the folder has to be looked at when the question comes, not at
    // the next scan.
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 503);
    fs::rename(folder.dir() + "/apps.away", folder.dir() + "/apps");
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 200);
}

// ---------------------------------------------------------------- login rate limits

TEST(TovikServerLogins, FailuresFromOneAddressAreLimitedAndOtherAddressesAreNot) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    // Its text "guessing" appears in no other input, so the search at the end can tell whether any
    // part of a tried key was logged.
    const std::string wrong = "tvk_guessing-" + std::string(40, 'x');
    // Five refusals use up what one address is allowed; the sixth try gets 429 instead of 401.
    for (int i = 0; i < 5; ++i) {
        // Each guess with another prefix: only the address's bucket runs dry.
        const std::string guess = "tvk_" + std::to_string(1000 + i) + std::string(40, 'y');
        EXPECT_EQ(statusOf(request(server.port(), loginRequest(guess), "127.0.0.2")), 401) << i;
    }
    const std::string limited = request(server.port(), loginRequest(wrong), "127.0.0.2");
    EXPECT_EQ(statusOf(limited), 429) << limited;
    const std::string wait = headerOf(limited, "Retry-After");
    ASSERT_FALSE(wait.empty());
    // The wait has to be of use to a client: at least one second, and no more than a minute.
    EXPECT_GE(std::stoi(wait), 1);
    EXPECT_LE(std::stoi(wait), 60);
    // Even a good key waits on that address; from another one it goes through.
    EXPECT_EQ(statusOf(request(server.port(), loginRequest(folder.keys.at("Admin")), "127.0.0.2")),
              429);
    EXPECT_EQ(statusOf(request(server.port(), loginRequest(folder.keys.at("Admin")), "127.0.0.3")),
              200);

    ASSERT_TRUE(eventually30s([&] {
        std::istringstream lines(server.errors());
        int failures = 0;
        for (std::string line; std::getline(lines, line);) {
            failures += line == "tovik-server: failed login from 127.0.0.2";
        }
        return failures == 5;
    })) << server.errors();
    const std::string logs = server.errors() + server.output();
    EXPECT_EQ(logs.find("guessing"), std::string::npos);
    EXPECT_EQ(logs.find(folder.keys.at("Admin")), std::string::npos);
}

TEST(TovikServerLogins, GuessesAtOneKeyFromManyAddressesAreLimitedByItsPrefix) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    for (int i = 0; i < 5; ++i) {
        const std::string guess = "tvk_0badc0de" + std::to_string(i) + std::string(40, 'z');
        EXPECT_EQ(statusOf(request(server.port(), loginRequest(guess),
                                   "127.0.1." + std::to_string(10 + i))),
                  401);
    }
    // Another key with the same beginning, from an address that has not failed yet: the beginning
    // alone brings the 429.
    EXPECT_EQ(statusOf(request(server.port(), loginRequest("tvk_0badc0de-another"), "127.0.1.99")),
              429);
    // The same address with a key that begins differently goes through, which rules out that the
    // address was limited.
    EXPECT_EQ(
        statusOf(request(server.port(), loginRequest(folder.keys.at("Tester")), "127.0.1.99")),
        200);
}

// Behind a trusted proxy the client is the address the proxy forwards; from anybody else the
// header changes nothing.
struct ForwardedCase {
    std::string name;
    std::vector<std::string> extra;  // serve options
    // Whether the server takes the client's address from the header.
    bool believed;
};

void PrintTo(const ForwardedCase& c, std::ostream* out) { *out << c.name; }

class ForwardedLogins : public ::testing::TestWithParam<ForwardedCase> {};

TEST_P(ForwardedLogins, CountTheForwardedClientOnlyFromATrustedProxy) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir(), GetParam().extra);
    ASSERT_TRUE(server.started()) << server.errors();
    for (int i = 0; i < 5; ++i) {
        const std::string guess = "tvk_" + std::to_string(2000 + i) + std::string(40, 'q');
        // A proxy adds the address it saw at the end of the list; what stands before it may have
        // been sent by the client. The first entry is the same in each try, so a server counting
        // that one would refuse the login below.
        const std::string forwarded =
            "X-Forwarded-For: 198.51.100.9, 203.0.113." + std::to_string(i + 1) + "\r\n";
        EXPECT_EQ(statusOf(request(server.port(), loginRequest(guess, forwarded))), 401);
    }
    const std::string fresh = "X-Forwarded-For: 203.0.113.77\r\n";
    EXPECT_EQ(statusOf(request(server.port(), loginRequest(folder.keys.at("Admin"), fresh))),
              GetParam().believed ? 200 : 429);
    const std::string client = GetParam().believed ? "203.0.113.1" : "127.0.0.1";
    EXPECT_TRUE(eventually30s([&] {
        return server.errors().find("failed login from " + client + "\n") != std::string::npos;
    })) << server.errors();
    EXPECT_TRUE(eventually30s([&] {
        return server.output().find("\n" + client + " - - [") != std::string::npos;
    })) << server.output();
}

// The tests connect from 127.0.0.1. In the third case a proxy is trusted, but not this one, so the
// header counts as little as with no proxy set.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ForwardedLogins,
    ::testing::Values(ForwardedCase{"FromATrustedProxy", {"--trusted-proxy", "127.0.0.1"}, true},
                      ForwardedCase{"FromAnybodyElse", {}, false},
                      ForwardedCase{
                          "FromAnotherTrustedProxy", {"--trusted-proxy", "10.0.0.5"}, false}),
    [](const ::testing::TestParamInfo<ForwardedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- limits

TEST(TovikServerLimits, ABodyTooLargeIsRefused) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    // The key alone is 100 KiB; with the JSON around it the body is slightly longer. Its true
    // length is announced in the head.
    const std::string body = Json{{"apiKey", std::string(100 * 1024, 'k')}}.dump();
    const std::string answer = request(server.port(),
                                       "POST /api/v1/auth/apikey HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Type: application/json\r\nConnection: close\r\n"
                                       "Content-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
}

TEST(TovikServerLimits, AHeaderTooLargeIsRefusedAndTheServerGoesOn) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string answer =
        request(server.port(),
                getRequest("/healthz", "X-Padding: " + std::string(64 * 1024, 'p') + "\r\n"));
    // Leaves open how the server refuses: an error status passes, and so does a connection closed
    // without an answer, which gives 0. RequestHeads checks the exact status.
    EXPECT_NE(statusOf(answer), 200) << answer.substr(0, 200);
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 200);
}

// Request heads of several sizes: the request line and the header lines count together.
struct HeadCase {
    std::string name;
    int lines;               // extra header lines ...
    std::size_t lineLength;  // ... of this many bytes each, "\r\n" included
    int status;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class RequestHeads : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeads, PastSixteenKiBInAllAreRefusedWith431) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    std::string extra;
    for (int i = 0; i < GetParam().lines; ++i) {
        // Counting from 100 keeps the names equally long up to 900 lines. "X-Padding-100: " has 15
        // bytes, so a line of 24 gets 7 bytes of padding and 2 for the line end. A lineLength
        // under 17 would wrap around, as the subtraction is unsigned.
        const std::string name = "X-Padding-" + std::to_string(100 + i) + ": ";
        extra += name + std::string(GetParam().lineLength - name.size() - 2, 'p') + "\r\n";
    }
    const std::string answer = request(server.port(), getRequest("/healthz", extra));
    EXPECT_EQ(statusOf(answer), GetParam().status) << answer.substr(0, 300);
    // A refused head leaves the rest of the stream without a clear start for the next request, so
    // the answer has to announce that the connection closes.
    if (GetParam().status == 431) {
        EXPECT_EQ(headerOf(answer, "Connection"), "close");
        EXPECT_NE(answer.find("at most 16 KiB"), std::string::npos) << answer;
    }
    // The server goes on, on a new connection and on a kept one.
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 200);
}

// The limit is 16384 bytes. 3 lines of 4000 make 12000 and pass; 5 make 20000. 800 lines of 24
// make 19200, though each is tiny, so a check on single lines would miss them. The last case goes
// past the limit with one line.
INSTANTIATE_TEST_SUITE_P(Limits, RequestHeads,
                         ::testing::Values(HeadCase{"ShortLinesUnderTheLimit", 3, 4000, 200},
                                           HeadCase{"ShortLinesPastTheLimit", 5, 4000, 431},
                                           HeadCase{"ManyTinyLinesPastTheLimit", 800, 24, 431},
                                           HeadCase{"OneLineFarPastTheLimit", 1, 64 * 1024, 431}),
                         [](const ::testing::TestParamInfo<HeadCase>& info) {
                             return info.param.name;
                         });

TEST(TovikServerLimits, PipelinedRequestsAreEachAnswered) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    // Without "Connection: close", so the server has to keep the connection and go on to the next
    // request. The third one does ask for the close, which lets request() come to its end.
    const std::string keep = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string answers =
        request(server.port(), keep + keep + getRequest("/api/v1/client/update?platform=x"));
    int count = 0;
    // The two health checks give the 200s; the update query for platform "x" gives the 404. The
    // three requests arrive in one write, so a server that drops what it has read past the first
    // request would leave answers out.
    for (auto at = answers.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200 OK", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 404"), std::string::npos) << answers;
}

TEST(TovikServerLimits, ARequestSentTooSlowlyIsCut) {
    ServedFolder folder;
    // Two seconds for the whole request, so the cut comes long before the loop below gives up.
    TovikServerProcess server(kServer, folder.dir(), {"--request-timeout", "2"});
    ASSERT_TRUE(server.started()) << server.errors();
    Connection slow(server.port());
    // The blank line is missing, so the head stays unfinished and the server goes on waiting for
    // it.
    ASSERT_TRUE(slow.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // One header byte every 200 ms, which every read time-out would allow, for up to 60 s.
    bool cut = false;
    // 300 rounds of 200 ms make the 60 seconds. Sending fails once the connection is gone, and
    // answeredWithin notices an answer or a close in between; either one ends the loop.
    for (int i = 0; i < 300 && !cut; ++i) cut = !slow.send("X") || slow.answeredWithin(200ms);
    EXPECT_TRUE(cut);
    // Answered with an error, if at all, and closed.
    const std::string answer = slow.readAll(10s);
    EXPECT_TRUE(answer.empty() || statusOf(answer) == 400) << answer;
    // A cut request must not hold up the server for other clients.
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 200);
}

TEST(TovikServerLimits, ConnectionsPastTheLimitGet503) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir(), {"--max-connections", "3"});
    ASSERT_TRUE(server.started()) << server.errors();
    // Held by pointer, because a Connection can be neither copied nor moved, which a vector needs
    // to store it directly.
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 3; ++i) {
        // These send nothing: an idle connection takes up one of the three places as well.
        held.push_back(std::make_unique<Connection>(server.port()));
        ASSERT_TRUE(held.back()->connected());
    }
    // The three are accepted and held before the fourth comes.
    std::this_thread::sleep_for(300ms);
    const std::string busy = request(server.port(), getRequest("/healthz"));
    EXPECT_EQ(statusOf(busy), 503) << busy;
    EXPECT_EQ(headerOf(busy, "Retry-After"), "1");
    // Closes the three. The server may notice it a little later, so the next check repeats its
    // request until a place is free.
    held.clear();
    EXPECT_TRUE(eventually30s(
        [&] { return statusOf(request(server.port(), getRequest("/healthz"))) == 200; }));
}

// ---------------------------------------------------------------- graceful stop

TEST(TovikServerStops, ADownloadInProgressFinishesAndNewConnectionsAreRefused) {
    ServedFolder folder;
    // 48 MiB are meant to be far more than the sockets hold with the small receive buffer below,
    // so that the download is still under way when the signal comes.
    const std::size_t size = 48u << 20;
    const std::string target = folder.addArchive(size);
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    Connection download(server.port(), "127.0.0.1", 64 * 1024);
    ASSERT_TRUE(download.send(getRequest(target)));
    // Reading the first part before the signal makes sure that the request was accepted and its
    // answer has begun.
    std::string received = download.read(64 * 1024);
    ASSERT_EQ(statusOf(received), 200) << received.substr(0, 200);

    server.signal(SIGTERM);
    // Refused connections show that the server has stopped listening, while the download above is
    // still open.
    EXPECT_TRUE(eventually30s([&] { return !Connection(server.port()).connected(); }));
    // Read slowly on: the rest comes whole.
    for (std::string part; !(part = download.read(256 * 1024)).empty();) {
        received += part;
        // Slows the reading down, so that the download goes on well into the stop.
        std::this_thread::sleep_for(2ms);
    }
    const auto bodyAt = received.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    // Everything after the blank line is the body: the total less the head and its 4 closing bytes
    // must be the size of the archive.
    EXPECT_EQ(received.size() - bodyAt - 4, size);
    const ServerRun end = server.waitForEnd();
    EXPECT_TRUE(end.normalExit);
    EXPECT_EQ(end.exitCode, 0) << end.errors;
    // The status and the bytes as the combined format writes them, " 200 50331648 ": the download
    // was logged as complete even though it ended during the stop.
    EXPECT_NE(end.output.find(" 200 " + std::to_string(size) + " "), std::string::npos)
        << end.output;
    EXPECT_NE(end.output.find("tovik-server: stopped"), std::string::npos);
}

TEST(TovikServerStops, AReaderThatTakesNothingIsCutAndLoggedWithWhatItGot) {
    ServedFolder folder;
    const std::size_t size = 64u << 20;
    const std::string target = folder.addArchive(size);
    // The stall limit is one second. The JSON format is chosen so that the bytes and the duration
    // can be read by name.
    TovikServerProcess server(kServer, folder.dir(),
                              {"--stall-timeout", "1", "--access-log", "json"});
    ASSERT_TRUE(server.started()) << server.errors();
    // The small receive buffer fills at once. After that the server cannot send, which is the
    // stall this test needs.
    Connection stalled(server.port(), "127.0.0.1", 64 * 1024);
    ASSERT_TRUE(stalled.send(getRequest(target)));
    // Never read: the server cuts it once it has taken nothing for a second.
    Json line;
    ASSERT_TRUE(eventually30s([&] {
        std::istringstream lines(server.output());
        for (std::string text; std::getline(lines, text);) {
            const Json entry = Json::parse(text, nullptr, false);
            // The server's own messages are not JSON and are passed over, as are lines for other
            // paths. The line for this download appears once it has ended.
            if (entry.is_object() && entry.value("path", "") == target) {
                line = entry;
                return true;
            }
        }
        return false;
    })) << server.output();
    // The status stays 200, because the head had gone out before the stall; the cut shows in the
    // bytes instead.
    EXPECT_EQ(line["status"], 200);
    EXPECT_EQ(line["client"], "127.0.0.1");
    EXPECT_EQ(line["method"], "GET");
    // What was sent before the cut filled the buffers but cannot be the whole 64 MiB.
    EXPECT_LT(line["bytes"].get<std::uint64_t>(), size);
    // Well under the one-second limit, so that rough timing does not fail the test, yet enough to
    // show that the server waited.
    EXPECT_GE(line["durationSeconds"].get<double>(), 0.5);
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 200);
}

TEST(TovikServerStops, TheGracePeriodBoundsTheWaitForStalledDownloads) {
    ServedFolder folder;
    const std::string target = folder.addArchive(64u << 20);
    TovikServerProcess server(kServer, folder.dir(), {"--shutdown-grace", "1"});
    ASSERT_TRUE(server.started()) << server.errors();
    Connection stalled(server.port(), "127.0.0.1", 64 * 1024);
    ASSERT_TRUE(stalled.send(getRequest(target)));
    // One small read proves that the download has begun; from then on the test takes nothing more.
    ASSERT_EQ(statusOf(stalled.read(1024)), 200);
    server.signal(SIGTERM);
    // Returns once the process has ended. The test still holds its connection open, so it is the
    // server that has to give it up.
    const ServerRun end = server.waitForEnd();
    EXPECT_TRUE(end.normalExit);
    // Cutting a download at the end of the grace period still counts as a regular stop.
    EXPECT_EQ(end.exitCode, 0) << end.errors;
    EXPECT_NE(end.errors.find("grace period over, cutting 1 connection(s)"), std::string::npos)
        << end.errors;
}

// ---------------------------------------------------------------- access log

TEST(TovikServerAccessLog, JsonLinesNameTheBytesSentAndNoSecret) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir(), {"--access-log", "json"});
    ASSERT_TRUE(server.started()) << server.errors();
    // Logs in through the launcher's own client, so the token and the Developer key below are real
    // ones that the server has handled.
    const std::string jwt =
        ApiService(server.baseUrl(), kPlatform).postAuthApikey(folder.keys.at("Developer")).jwt;
    const std::string target =
        "/downloads/apps/hello-shell/1.2.0/" + kPlatform + "/hello-shell-1.2.0.zip";
    // Puts secrets in three places a log might copy from: the token in the query and in the
    // Authorization header, and a key in the Referer.
    const std::string part = request(
        server.port(), getRequest(target + "?token=" + jwt, "Authorization: Bearer " + jwt +
                                                                "\r\nRange: bytes=10-19\r\n"
                                                                "Referer: https://x.example/?key=" +
                                                                folder.keys.at("Admin") + "\r\n"));
    ASSERT_EQ(statusOf(part), 206);
    Json line;
    ASSERT_TRUE(eventually30s([&] {
        std::istringstream lines(server.output());
        for (std::string text; std::getline(lines, text);) {
            const Json entry = Json::parse(text, nullptr, false);
            // The login is logged as well, so the line is picked by 206, the status that the range
            // request alone gets.
            if (entry.is_object() && entry.value("status", 0) == 206) line = entry;
        }
        return !line.is_null();
    })) << server.output();
    // The path without its query, which held the token.
    EXPECT_EQ(line["path"], target);
    // A range includes both ends: bytes 10 to 19 are 10 bytes, not the size of the archive.
    EXPECT_EQ(line["bytes"], 10);
    // Cut before the "?", so the address of the page stays and the key in its query does not.
    EXPECT_EQ(line["referer"], "https://x.example/");
    const std::string log = server.output() + server.errors();
    for (const std::string& secret : {jwt, folder.keys.at("Developer"), folder.keys.at("Admin")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    }
}

// ---------------------------------------------------------------- TLS

// A handshake with OpenSSL limited to one protocol version and, for TLS 1.2, to the suites
// given; true when it succeeds.
bool handshake(int port, int version, const char* suites, const std::string& caFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // Lets this client offer old protocols and suites that OpenSSL may otherwise hold back by
    // itself. A refused handshake then tells something about the server.
    SSL_CTX_set_security_level(context, 0);
    // The same version as lowest and highest leaves the server no other to choose.
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    // This list does not touch the suites of TLS 1.3, which OpenSSL sets separately. With nullptr
    // the client offers its defaults.
    if (suites) SSL_CTX_set_cipher_list(context, suites);
    SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    // The handshake fails unless the certificate leads back to caFile, which is how the SIGHUP
    // test tells the old certificate from the new one.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(context);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    // Also checks the name in the certificate. The line above merely tells the server which name
    // is asked for.
    SSL_set1_host(ssl, "localhost");
    ok = ok && SSL_connect(ssl) == 1;
    // SSL_set_fd leaves the descriptor with the caller, so freeing the connection does not close
    // it and it needs its own close().
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(context);
    // A failed handshake leaves its errors in the thread's queue, where later OpenSSL calls of
    // this program could take them for their own.
    ERR_clear_error();
    return ok;
}

TEST(TovikServerTls, ServesTheLauncherOverHttpsWithModernSuitesOnly) {
    ServedFolder folder;
    const TestCertificates certificates;
    TovikServerProcess server(
        kServer, folder.dir(),
        {"--tls-cert", certificates.serverCertificate(), "--tls-key", certificates.serverKey()});
    ASSERT_TRUE(server.started()) << server.errors();
    ASSERT_TRUE(server.baseUrl().starts_with("https://127.0.0.1:")) << server.baseUrl();
    // The same server by its name instead of its address, the name that handshake() checks the
    // certificate for as well.
    const std::string base = "https://localhost:" + std::to_string(server.port());
    {
        // Trusts the test authority just inside this block, for the launcher's client. handshake()
        // gets the authority's file passed in instead.
        const ScopedTestCaBundle trust(certificates);
        const ApiService api(base, kPlatform);
        const std::string jwt = api.postAuthApikey(folder.keys.at("Admin")).jwt;
        // Goes through login and catalog, so HTTPS is shown to carry whole requests and not just a
        // handshake.
        EXPECT_FALSE(api.fetchCatalog(jwt).apps.empty());
    }
    const std::string ca = certificates.caBundle();
    EXPECT_TRUE(handshake(server.port(), TLS1_3_VERSION, nullptr, ca));
    // Two suites with AEAD and ephemeral keys, each offered alone, so each success shows that the
    // server takes that very suite.
    EXPECT_TRUE(handshake(server.port(), TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", ca));
    EXPECT_TRUE(handshake(server.port(), TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", ca));
    // No AEAD, or an old protocol: refused. (Suites without forward secrecy need an RSA key;
    // the server's list names none.)
    EXPECT_FALSE(handshake(server.port(), TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", ca));
    // No list of suites is given, so the version is what this case varies from the good
    // handshakes.
    EXPECT_FALSE(handshake(server.port(), TLS1_1_VERSION, nullptr, ca));
    // Plain HTTP on the TLS port gets no answer.
    EXPECT_EQ(statusOf(request(server.port(), getRequest("/healthz"))), 0);
}

TEST(TovikServerTls, SighupTakesANewCertificateForNewConnections) {
    ServedFolder folder;
    // Two sets, each with an authority of its own: a handshake that trusts one set's bundle fails
    // on the other's certificate.
    const TestCertificates first;
    const TestCertificates second;
    TempDir live;
    // The server is given the paths of these copies, so a new certificate can be put in the same
    // place while it runs, as a renewal would do.
    fs::copy_file(first.serverCertificate(), live.file("server.pem"));
    fs::copy_file(first.serverKey(), live.file("server-key.pem"));
    TovikServerProcess server(
        kServer, folder.dir(),
        {"--tls-cert", live.file("server.pem"), "--tls-key", live.file("server-key.pem")});
    ASSERT_TRUE(server.started()) << server.errors();
    EXPECT_TRUE(handshake(server.port(), TLS1_3_VERSION, nullptr, first.caBundle()));
    // Shows before the change that the two authorities can be told apart; without it, the checks
    // at the end would prove little.
    EXPECT_FALSE(handshake(server.port(), TLS1_3_VERSION, nullptr, second.caBundle()));

    fs::copy_file(second.serverCertificate(), live.file("server.pem"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(second.serverKey(), live.file("server-key.pem"),
                  fs::copy_options::overwrite_existing);
    // Sent after both files are in place: a reload between the two copies would find a certificate
    // and a key that do not belong together.
    server.signal(SIGHUP);
    // The signal returns before the server has acted on it, so the test waits for the message. A
    // handshake made too early could still get the old certificate.
    EXPECT_TRUE(eventually30s([&] {
        return server.errors().find("reloaded the TLS certificate") != std::string::npos;
    })) << server.errors();
    EXPECT_TRUE(handshake(server.port(), TLS1_3_VERSION, nullptr, second.caBundle()));
    // The old certificate has to be gone for new connections, not offered beside the new one.
    EXPECT_FALSE(handshake(server.port(), TLS1_3_VERSION, nullptr, first.caBundle()));
}

}  // namespace
