// tovik-server as its publisher administers it: API keys added, listed and revoked while a
// server runs, the serve options read from a file, and the digests of published archives.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The program that runTovikServer and TovikServerProcess start in these tests. It comes from a
// macro, as does the platform, so a build that defines neither does not compile.
const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;

// A data folder made fresh for one test, with the keys that setting it up gave out, by role. Tests
// look them up with at(), so a role that got no key ends the test with an exception instead of an
// empty login.
struct ServedFolder {
    TempDir data;
    // Must stay below `data`: member initializers run in the order of declaration, and this one
    // already asks `data` for a path.
    std::map<std::string, std::string> keys = initTovikServer(kServer, data.file("data"), true);
    std::string dir() const { return data.file("data"); }
};

// A client of the server on 127.0.0.1, one connection per request.
class Client {
public:
    explicit Client(int port) : _port(port) {}

    // The status of a login with the key, and the token when it succeeded.
    std::pair<int, std::string> login(const std::string& key) const {
        httplib::Client client("127.0.0.1", _port);
        const auto answer =
            client.Post("/api/v1/auth/apikey", Json{{"apiKey", key}}.dump(), "application/json");
        // No answer at all, such as a refused connection, becomes status 0, which no HTTP answer
        // carries. A test expecting 200 or 401 then fails on the comparison.
        if (!answer) return {0, ""};
        // With exceptions off, a body that is not JSON gives a discarded value. is_object() is
        // false for it, so the caller gets the real status with an empty token.
        const Json body = Json::parse(answer->body, nullptr, false);
        const bool ok = answer->status == 200 && body.is_object();
        return {answer->status, ok ? body.value("jwt", "") : ""};
    }
    // Serves two purposes: it tells whether a token is still good, and it is the request that
    // makes the server look at its key file. 0 means there was no answer.
    int catalogStatus(const std::string& token) const {
        httplib::Client client("127.0.0.1", _port);
        const auto answer = client.Get(("/api/v1/catalog?platform=" + kPlatform).c_str(),
                                       {{"Authorization", "Bearer " + token}});
        return answer ? answer->status : 0;
    }

private:
    int _port;
};

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Goes on one character after the last match, so overlapping matches count: "aa" is in "aaa"
    // twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------- keys

// The key and its id from the output of `keys add`.
struct AddedKey {
    // Each field stays empty when the output has no line for it, which the callers' checks on
    // role, prefix and id length then show.
    std::string role, key, id;
};

// Runs `keys add` as a process of its own, beside a server that may be running on the same folder.
// The extra arguments go after the role.
AddedKey addKey(const std::string& dir, const std::string& role,
                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"keys", "add", dir, role};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ServerRun run = runTovikServer(kServer, arguments);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void. After a failure the function goes on and returns what it could read.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::istringstream lines(run.output);
    AddedKey added;
    std::string word, value;
    // Reads word by word, so line breaks and spacing do not matter. "api-key" is followed by the
    // role and the key, "key-id" by the id; other words are passed over.
    while (lines >> word) {
        if (word == "api-key") lines >> added.role >> added.key;
        if (word == "key-id") lines >> added.id;
    }
    return added;
}

TEST(TovikServerKeys, AddedAndRevokedKeysCountInARunningServerWithoutARestart) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    const Client client(server.port());
    // Taken before any key changes, so that the last checks can show that this older token
    // outlives both rereads.
    const std::string adminToken = client.login(folder.keys.at("Admin")).second;
    ASSERT_FALSE(adminToken.empty());
    // A request with a token looks at the key file (at most once a second); true once the
    // server has read it `times` times.
    const auto reread = [&](int times) {
        // The count runs over the whole error output since the start, not over what is new. The
        // test therefore waits for 1 after adding the key and for 2 after revoking it.
        return eventually(
            [&] {
                // The status is dropped on purpose: the request is made to have the server look at
                // the file, and it has to be repeated because a look may come too early.
                client.catalogStatus(adminToken);
                return countOf(server.errors(), "read the API keys of") >= times;
            },
            30s);
    };

    const AddedKey added = addKey(folder.dir(), "Developer", {"--label", "build robot"});
    ASSERT_EQ(added.role, "Developer");
    ASSERT_TRUE(added.key.starts_with("tvk_")) << added.key;
    ASSERT_EQ(added.id.size(), 12u);
    // Without this wait the login below could reach a server that still holds the old keys and be
    // refused.
    ASSERT_TRUE(reread(1)) << server.errors();
    const auto [status, token] = client.login(added.key);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(client.catalogStatus(token), 200);

    const ServerRun list = runTovikServer(kServer, {"keys", "list", folder.dir()});
    EXPECT_EQ(list.exitCode, 0) << list.errors;
    // The label contains a space and ends the line, so this also shows that it came through as one
    // argument and was stored whole.
    EXPECT_NE(list.output.find(added.id + " Developer build robot\n"), std::string::npos)
        << list.output;
    // The three keys the folder began with and the added one, a line each. A heading or a total
    // would make it five.
    EXPECT_EQ(countOf(list.output, "\n"), 4) << list.output;
    // Looking for the prefix covers the keys of the other roles too, not just the one added here.
    EXPECT_EQ(list.output.find("tvk_"), std::string::npos) << "a key was listed";
    const std::string config = readBytes(folder.dir() + "/config.json");
    EXPECT_EQ(config.find(added.key), std::string::npos) << "the key was stored";

    const ServerRun revoke = runTovikServer(kServer, {"keys", "revoke", folder.dir(), added.id});
    EXPECT_EQ(revoke.exitCode, 0) << revoke.errors;
    // Compared as a whole, so any further line of output fails the test.
    EXPECT_EQ(revoke.output, "revoked " + added.id + " Developer\n");
    ASSERT_TRUE(reread(2)) << server.errors();
    // The token issued for the key goes with it; the others' stay good.
    EXPECT_EQ(client.catalogStatus(token), 401);
    // Revoking has two effects to check: the token already issued stops working, and the key gets
    // no new one.
    EXPECT_EQ(client.login(added.key).first, 401);
    EXPECT_EQ(client.catalogStatus(adminToken), 200);
    EXPECT_EQ(client.login(folder.keys.at("Tester")).first, 200);
    // Checked last, after the key has been used for a good login and for a refused one, so both
    // ways of logging it are covered.
    EXPECT_EQ(server.output().find(added.key), std::string::npos);
    EXPECT_EQ(server.errors().find(added.key), std::string::npos);
}

TEST(TovikServerKeys, ChangingKeysKeepsTheRestOfTheConfig) {
    ServedFolder folder;
    const std::string file = folder.dir() + "/config.json";
    Json config = Json::parse(readBytes(file));
    // Two settings that have nothing to do with keys. `keys add` has to carry them over when it
    // writes the file again.
    config["publicUrl"] = "https://downloads.example";
    config["tokenLifetimeSeconds"] = 600;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the permissions are set and `keys add` reads the file.
    std::ofstream(file, std::ios::trunc) << config.dump(2);
    // Sets a known mode to compare with later, whatever mode the file had before.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    const AddedKey added = addKey(folder.dir(), "Tester");
    const Json after = Json::parse(readBytes(file));
    EXPECT_EQ(after["publicUrl"], "https://downloads.example");
    EXPECT_EQ(after["tokenLifetimeSeconds"], 600);
    // Three keys from the setup plus the one added.
    EXPECT_EQ(after["apiKeys"].size(), 4u);
    // The mask leaves just the nine read, write and execute bits for the comparison. A rewritten
    // file with the default mode would usually be readable by others and fail here.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing is left beside it.
    for (const auto& entry : fs::directory_iterator(folder.dir())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(TovikServerKeys, AConfigTurnedInvalidKeepsTheKeysReadBefore) {
    ServedFolder folder;
    TovikServerProcess server(kServer, folder.dir());
    ASSERT_TRUE(server.started()) << server.errors();
    const Client client(server.port());
    const std::string token = client.login(folder.keys.at("Admin")).second;
    ASSERT_FALSE(token.empty());
    // Cuts the file to nothing and writes text that does not parse. As a temporary, the stream is
    // closed before the first request below.
    std::ofstream(folder.dir() + "/config.json", std::ios::trunc) << "{ not json";
    ASSERT_TRUE(eventually(
        [&] {
            // Needed in every round, since it is a request with a token that leads the server to
            // the changed file.
            client.catalogStatus(token);
            return server.errors().find("kept the API keys read before") != std::string::npos;
        },
        30s))
        << server.errors();
    // Both uses of the keys in memory are tried: a token issued before the file broke, and a new
    // login with another key.
    EXPECT_EQ(client.catalogStatus(token), 200);
    EXPECT_EQ(client.login(folder.keys.at("Tester")).first, 200);
}

// One wrong `keys` command line and how it must end.
struct KeysMisuse {
    std::string name;
    std::vector<std::string> arguments;  // after "keys"; DIR stands for the data folder
    // In the table, 2 goes with a command line that is wrong in itself, and 1 with a well-formed
    // one that the data folder or its roles do not allow.
    int exitCode;
    std::string message;
};

// gtest finds this by the argument's type, so it has to stay in the namespace of KeysMisuse.
// Failure messages then show the case's name instead of its raw bytes.
void PrintTo(const KeysMisuse& c, std::ostream* out) { *out << c.name; }

class KeysMisuses : public ::testing::TestWithParam<KeysMisuse> {};

TEST_P(KeysMisuses, EndWithAClearMessageAndChangeNothing) {
    ServedFolder folder;
    const std::string before = readBytes(folder.dir() + "/config.json");
    std::vector<std::string> arguments = {"keys"};
    for (const std::string& argument : GetParam().arguments) {
        // The folder exists only once the test runs, while the table is built earlier, so the
        // table holds a placeholder. {"add", "DIR", "Owner"} becomes `keys add <folder> Owner`.
        arguments.push_back(argument == "DIR" ? folder.dir() : argument);
    }
    const ServerRun run = runTovikServer(kServer, arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.errors;
    // Only a part of the message is looked for, so the text around it may change without touching
    // the table.
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
    // Compared byte for byte, so even a rewrite with the same meaning but another layout fails.
    EXPECT_EQ(readBytes(folder.dir() + "/config.json"), before);
}

// The last argument names each test after its case, as in .../GuestRole. gtest wants these names
// unique and made of letters, digits and underscores, so a new case needs a name without spaces or
// hyphens. In NoDataFolder the command gets a path of its own, and the test's folder is there just
// for the comparison.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysMisuses,
    ::testing::Values(
        KeysMisuse{"NoAction", {}, 2, "keys wants add, list or revoke"},
        KeysMisuse{"UnknownAction", {"rotate", "DIR"}, 2, "not \"rotate\""},
        KeysMisuse{"AddWithoutRole", {"add", "DIR"}, 2, "keys add wants the ROLE"},
        KeysMisuse{"RevokeWithoutId", {"revoke", "DIR"}, 2, "keys revoke wants the ID"},
        KeysMisuse{"LabelOnList", {"list", "DIR", "--label", "x"}, 2, "--label goes with keys add"},
        KeysMisuse{"UnknownRole", {"add", "DIR", "Owner"}, 1, "\"Owner\" is not a configured role"},
        KeysMisuse{"GuestRole", {"add", "DIR", "Guest"}, 1, "it needs no key"},
        KeysMisuse{"UnknownId", {"revoke", "DIR", "0123456789ab"}, 1, "no key has the id"},
        KeysMisuse{"NoDataFolder", {"list", "/nonexistent/tovik"}, 1, "cannot be read"}),
    [](const ::testing::TestParamInfo<KeysMisuse>& info) { return info.param.name; });

// ---------------------------------------------------------------- digests

// Bytes that take a while to hash, in a file made beside `path` and renamed to it, as
// `publish` places archives: a scan never sees half of it.
void placeArchive(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    // The bytes follow from the index alone, so each run writes the same content, and it is not
    // one repeated value.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeBytes(path + ".partial", bytes);
    // Both names are in one folder, so the rename is a single step: a reader finds either no
    // archive or a whole one.
    fs::rename(path + ".partial", path);
}

// The lines of an strace log that open `path`.
int opensOf(const std::string& trace, const std::string& path) {
    int count = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // Adds 1 for a matching line and 0 otherwise. The quotes around the path keep a longer
        // name, such as the path with ".partial" after it, from counting. A call that strace
        // splits in two also counts once, as the "resumed" half has no "openat(".
        count += line.find("openat(") != std::string::npos &&
                 line.find('"' + path + '"') != std::string::npos;
    }
    return count;
}

// The words put before the server's command line. -f follows its threads too, and -o sends the
// trace to a file, which keeps it out of the error output that the tests search.
std::vector<std::string> traceOpens(const TempDir& work) {
    return {"strace", "-f", "-qq", "-o", work.file("trace.txt"), "-e", "trace=openat"};
}

// Looks in two fixed places and not along PATH; with strace elsewhere, the tests that need it are
// skipped.
bool haveStrace() { return fs::exists("/usr/bin/strace") || fs::exists("/bin/strace"); }

TEST(TovikServerDigests, ConcurrentRequestsForAnArchiveNotYetHashedHashItOnce) {
    if (!haveStrace()) GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    ServedFolder folder;
    // Declared before the server and so destroyed after it: the folder of the trace is still there
    // while strace writes.
    TempDir work;
    TovikServerProcess server(kServer, folder.dir(), {}, traceOpens(work));
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string token = Client(server.port()).login(folder.keys.at("Admin")).second;
    ASSERT_FALSE(token.empty());

    const std::string relative = "apps/hello-shell/9.0.0/" + kPlatform + "/hello-shell-9.0.0.zip";
    const std::string path = folder.dir() + "/" + relative;
    const std::size_t size = 48u << 20;
    // Placed after the server has started, so that its digest is not known yet when the downloads
    // come. 48 MiB take long enough to hash for the requests to overlap.
    placeArchive(path, size);
    constexpr int kDownloads = 3;
    std::vector<std::thread> downloads;
    // Sized before the threads start. Each thread writes its own element, so no lock is needed as
    // long as the vector does not grow.
    std::vector<std::size_t> received(kDownloads, 0);
    for (int i = 0; i < kDownloads; ++i) {
        // `i` is taken by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them through the joins below.
        downloads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", server.port());
            // An answer may have to wait for the whole archive to be hashed, so the client is
            // given plenty of time.
            client.set_read_timeout(120s);
            const auto answer = client.Get(("/downloads/" + relative).c_str(),
                                           {{"Authorization", "Bearer " + token}});
            // A failed download leaves 0, which the size check in the main thread then reports by
            // its number.
            if (answer && answer->status == 200) received[i] = answer->body.size();
        });
    }
    for (std::thread& download : downloads) download.join();
    for (int i = 0; i < kDownloads; ++i) EXPECT_EQ(received[i], size) << i;
    // The catalog offers it too, from the same one digest.
    ASSERT_TRUE(eventually(
        [&] {
            httplib::Client client("127.0.0.1", server.port());
            const auto answer = client.Get(("/api/v1/catalog?platform=" + kPlatform).c_str(),
                                           {{"Authorization", "Bearer " + token}});
            return answer && answer->body.find("hello-shell-9.0.0.zip") != std::string::npos;
        },
        30s));
    // The " (" after the path ends the name, so just the log line of this very archive counts.
    EXPECT_EQ(countOf(server.errors(), "hashed " + relative + " ("), 1) << server.errors();
    // The trace is read after the stop, when no more calls can be added to it.
    server.stop();
    // Each download opened it once to send it, and one hash opened it once.
    EXPECT_EQ(opensOf(work.read("trace.txt"), path), kDownloads + 1);
}

TEST(TovikServerDigests, AnArchivePublishedWhileServingIsNeverHashedByTheServer) {
    if (!haveStrace()) GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    ServedFolder folder;
    TempDir work;
    TovikServerProcess server(kServer, folder.dir(), {}, traceOpens(work));
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string token = Client(server.port()).login(folder.keys.at("Admin")).second;
    ASSERT_FALSE(token.empty());

    // Made outside the data folder, so that it enters through `publish` alone.
    placeArchive(work.file("hello-shell-9.1.0.zip"), 8u << 20);
    const ServerRun publish = runTovikServer(
        kServer, {"publish", folder.dir(), "--app", "hello-shell", "--version", "9.1.0",
                  "--platform", kPlatform, work.file("hello-shell-9.1.0.zip")});
    ASSERT_EQ(publish.exitCode, 0) << publish.errors;
    // Takes what follows the last space of the output, at most 64 characters, the length of a
    // SHA-256 in hex; the line break after it is left out.
    const std::string sha = publish.output.substr(publish.output.rfind(' ') + 1, 64);
    // Stays null until the catalog shows the new version, and so doubles as the condition of the
    // wait.
    Json app;
    ASSERT_TRUE(eventually(
        [&] {
            httplib::Client client("127.0.0.1", server.port());
            const auto answer = client.Get(("/api/v1/catalog?platform=" + kPlatform).c_str(),
                                           {{"Authorization", "Bearer " + token}});
            if (!answer) return false;
            const Json catalog = Json::parse(answer->body);
            for (const Json& entry : catalog["apps"]) {
                if (entry["id"] == "hello-shell" && entry["latest"]["version"] == "9.1.0") {
                    app = entry;
                }
            }
            return !app.is_null();
        },
        30s))
        << server.errors();
    // The catalog must repeat the digest that `publish` printed. Together with the two checks
    // below, this shows that the server got it without reading the archive.
    EXPECT_EQ(app["asset"]["sha256"], sha);
    const std::string relative = "apps/hello-shell/9.1.0/" + kPlatform + "/hello-shell-9.1.0.zip";
    EXPECT_EQ(countOf(server.errors(), "hashed " + relative), 0) << server.errors();
    server.stop();
    // Nothing downloads the archive in this test, so even one open would mean that the server read
    // it.
    EXPECT_EQ(opensOf(work.read("trace.txt"), folder.dir() + "/" + relative), 0);
}

// ---------------------------------------------------------------- options file

// The last access-log line of the server for a /healthz request, once there is one.
std::string healthLogLine(const TovikServerProcess& server) {
    std::string found;
    // The result is dropped: after a time-out `found` is still empty, and the caller checks for
    // that.
    eventually(
        [&] {
            std::istringstream lines(server.output());
            for (std::string line; std::getline(lines, line);) {
                // Overwritten by each match, so the last one stays.
                if (line.find("/healthz") != std::string::npos) found = line;
            }
            return !found.empty();
        },
        30s);
    return found;
}

// One options file with flags beside it, and what the access log must show of both.
struct OptionsCase {
    std::string name;
    // Written as it stands and not built as JSON, so that a case can hold comments.
    std::string file;                // the options file's content
    std::vector<std::string> flags;  // after --config FILE
    bool jsonLog;                    // the access log's format the server ends up with
    std::string client;              // the client address it logs for the forwarded request
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class OptionsFiles : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsFiles, SetWhatTheFlagsSetAndTheFlagsWin) {
    ServedFolder folder;
    TempDir etc;
    writeBytes(etc.file("tovik-server.json"), GetParam().file);
    std::vector<std::string> extra = {"--config", etc.file("tovik-server.json")};
    extra.insert(extra.end(), GetParam().flags.begin(), GetParam().flags.end());
    TovikServerProcess server(kServer, folder.dir(), extra);
    ASSERT_TRUE(server.started()) << server.errors();
    httplib::Client client("127.0.0.1", server.port());
    // True for an answer of any status; what counts here is that the request gets logged. The
    // header names a client other than the real peer, 127.0.0.1.
    ASSERT_TRUE(client.Get("/healthz", {{"X-Forwarded-For", "198.51.100.7"}}));
    const std::string line = healthLogLine(server);
    ASSERT_FALSE(line.empty()) << server.output();
    // A line in the combined format does not parse as JSON and gives a discarded value, so
    // is_object() tells the two formats apart.
    const Json entry = Json::parse(line, nullptr, false);
    EXPECT_EQ(entry.is_object(), GetParam().jsonLog) << line;
    EXPECT_TRUE(line.find(GetParam().jsonLog ? "\"" + GetParam().client + "\""
                                             : GetParam().client + " - - [") != std::string::npos)
        << line;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionsFiles,
    ::testing::Values(OptionsCase{"FromTheFile",
                                  R"({"access-log": "json", "trusted-proxy": ["127.0.0.1"]})",
                                  {},
                                  true,
                                  "198.51.100.7"},
                      OptionsCase{"WithComments",
                                  "{\n  // the balancer\n  \"trusted-proxy\": [\"127.0.0.1\"],\n"
                                  "  \"max-connections\": 50, \"shutdown-grace\": 5\n}",
                                  {},
                                  false,
                                  "198.51.100.7"},
                      OptionsCase{"FlagsWin",
                                  R"({"access-log": "json", "trusted-proxy": ["10.0.0.5"]})",
                                  {"--access-log", "combined", "--trusted-proxy", "127.0.0.1"},
                                  false,
                                  "198.51.100.7"},
                      OptionsCase{"AnEmptyFileChangesNothing", "{}", {}, false, "127.0.0.1"}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

TEST(TovikServerOptionsFile, NamesTheDataFolderRelativeToItself) {
    TempDir etc;
    // The folder is not there on purpose: the command then ends by itself, and its message shows
    // which path it made of "../served".
    writeBytes(etc.file("conf/tovik-server.json"), R"({"data": "../served"})");
    const ServerRun run =
        runTovikServer(kServer, {"serve", "--config", etc.file("conf/tovik-server.json")});
    EXPECT_EQ(run.exitCode, 1);
    // The path is the options file's folder with the value put after it, the ".." left in. A path
    // taken from the working directory would not match.
    EXPECT_NE(run.errors.find(etc.file("conf") + "/../served: no such folder"), std::string::npos)
        << run.errors;
}

// An options file that must be refused, and the message that must follow its path.
struct BadOptions {
    std::string name;
    std::string file;  // "(none)" for a file that is not there
    std::string message;
};

void PrintTo(const BadOptions& c, std::ostream* out) { *out << c.name; }

class BadOptionsFiles : public ::testing::TestWithParam<BadOptions> {};

TEST_P(BadOptionsFiles, StopTheServerBeforeItStartsWithAClearMessage) {
    ServedFolder folder;
    TempDir etc;
    const std::string file = etc.file("tovik-server.json");
    if (GetParam().file != "(none)") writeBytes(file, GetParam().file);
    // Port 0 lets the system choose, so a case that starts the server by mistake does not also run
    // into a port in use.
    const ServerRun run =
        runTovikServer(kServer, {"serve", folder.dir(), "--port", "0", "--config", file});
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
    // The table's messages begin with ": " because they are joined to the file's path here: the
    // error has to name the file directly before the reason.
    EXPECT_NE(run.errors.find(file + GetParam().message), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("listening"), std::string::npos);
}

// These cases end with exit code 2, like a wrong flag. They cover a file that cannot be read, one
// that is not a JSON object, a misspelt name, and values of the wrong type or out of range. In
// NumberOutOfRange, 0 lies just below the lowest value allowed, 1. BadProxy shows that the list
// takes single addresses and no ranges.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionsFiles,
    ::testing::Values(
        BadOptions{"Missing", "(none)", ": cannot be read"},
        BadOptions{"NotJson", "port = 8787", ": is not valid JSON"},
        BadOptions{"NotAnObject", "[8787]", ": must hold one JSON object"},
        BadOptions{"UnknownOption", R"({"prot": 8787})", ": \"prot\" is not a serve option"},
        BadOptions{"TextForANumber", R"({"max-connections": "many"})",
                   ": \"max-connections\" wants a whole number"},
        BadOptions{"NumberOutOfRange", R"({"stall-timeout": 0})",
                   ": \"stall-timeout\" wants a whole number from 1 to 3600, not \"0\""},
        BadOptions{"BadFormat", R"({"access-log": "xml"})",
                   ": \"access-log\" wants combined or json, not \"xml\""},
        BadOptions{"BadAddress", R"({"listen": "localhost"})", ": \"listen\" wants an IP address"},
        BadOptions{"BadProxy", R"({"trusted-proxy": ["10.0.0.0/8"]})",
                   ": \"trusted-proxy\" holds \"10.0.0.0/8\", which is not an IP address"},
        BadOptions{"SwitchNotABoolean", R"({"insecure-listen": "yes"})",
                   ": \"insecure-listen\" wants true or false"}),
    [](const ::testing::TestParamInfo<BadOptions>& info) { return info.param.name; });

}  // namespace
