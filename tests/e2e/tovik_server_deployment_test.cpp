// tovik-server as it is deployed: the secret key files it makes, watched through strace, and
// the links it writes when it runs behind a TLS proxy.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/temp_dir.h"
#include "support/tovik_server_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Both values are string literals set by the build. The platform goes into the query of the
// catalog and update requests below.
const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;

// The lines of an strace log of `tovik-server arguments` that name `file`, with every call
// that takes a file name traced.
std::vector<std::string> fileCallsOf(const std::vector<std::string>& arguments,
                                     const std::string& file, const TempDir& work) {
    // The last argument is put in front of the server's command line. With -f strace also follows
    // child processes and threads and begins each line with a process id, and -o keeps the trace
    // apart from the server's own output.
    const ServerRun run =
        runTovikServer(kServer, arguments, "",
                       {"strace", "-f", "-qq", "-o", work.file("trace.txt"), "-e", "trace=%file"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::istringstream trace(work.read("trace.txt"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(trace, line);) {
        // The path is compared with its quotes, as strace prints it, so a longer name such as
        // signing.key.tmp doesn't match. A rename onto the file does match, because it names the
        // file as its target.
        if (line.find('"' + file + '"') != std::string::npos) calls.push_back(line);
    }
    return calls;
}

// A command that makes a secret key, and the key file it makes.
struct KeyFileCase {
    std::string name;
    // A function and not a list, because the paths lie in a temporary folder that exists only once
    // the test runs.
    std::function<std::vector<std::string>(const TempDir& work)> arguments;
    std::string file;  // below the work folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const KeyFileCase& c, std::ostream* out) { *out << c.name; }

class SecretKeyFiles : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(SecretKeyFiles, AreOwnerOnlyFromTheirCreation) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    }
    const KeyFileCase& c = GetParam();
    TempDir work;
    const std::string file = work.file(c.file);
    // The trace is taken during the one run of the command, so the file examined at the end is the
    // one whose creation was recorded.
    const std::vector<std::string> calls = fileCallsOf(c.arguments(work), file, work);

    // Made by exactly one open that creates it with mode 0600: never wider and narrowed later
    // (whatever the umask), never renamed or linked into place from a file made otherwise.
    int creations = 0;
    for (const std::string& call : calls) {
        // Cuts off the process id: "4711 openat(AT_FDCWD, ..." becomes "openat(AT_FDCWD, ...". The
        // prefixes below then also cover the variants of a call, such as renameat2 or linkat.
        const std::string name = call.substr(call.find_first_not_of("0123456789 "));
        EXPECT_FALSE(name.starts_with("rename") || name.starts_with("link") ||
                     name.starts_with("symlink") || name.starts_with("mknod"))
            << call;
        EXPECT_FALSE(name.starts_with("chmod") || name.starts_with("fchmodat")) << call;
        // Calls that look at the file or open it again without creating it are allowed and not
        // counted.
        if (call.find("O_CREAT") == std::string::npos) continue;
        ++creations;
        // With O_EXCL the open fails if the file exists, so a key can't be written into a file
        // that was there before with wider permissions.
        EXPECT_NE(call.find("O_EXCL"), std::string::npos) << call;
        // The mode is the last argument of the call. A umask can only take bits away, so 0600
        // gives the group and others nothing under any umask.
        EXPECT_NE(call.find(", 0600)"), std::string::npos) << call;
    }
    // Zero would mean that the file came into being in a way the checks above didn't see, and then
    // they would have proved nothing.
    EXPECT_EQ(creations, 1) << calls.size() << " calls name " << file;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// Each path has to be the one its command writes below the folder given as its argument.
INSTANTIATE_TEST_SUITE_P(
    Commands, SecretKeyFiles,
    ::testing::Values(KeyFileCase{"InitSigningKey",
                                  [](const TempDir& work) {
                                      return std::vector<std::string>{"init", work.file("data")};
                                  },
                                  "data/signing.key"},
                      KeyFileCase{"KeygenUpdateSigningKey",
                                  [](const TempDir& work) {
                                      return std::vector<std::string>{"keygen", work.file("keys")};
                                  },
                                  "keys/update-signing-key.pem"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& info) { return info.param.name; });

// The links of a server started with a config and options, asked with some headers from
// 127.0.0.1.
struct ForwardedCase {
    std::string name;
    // Changes the parsed config.json of the case's own copy before the server starts; left empty,
    // the file stays as init wrote it.
    std::function<void(Json& config)> configure;  // may be empty
    std::vector<std::string> options;             // after `serve DIR --port 0`
    HttpHeaders headers;
    // The origin links must start with; "{host}" stands for 127.0.0.1 and the server's port.
    std::string origin;
};

void PrintTo(const ForwardedCase& c, std::ostream* out) { *out << c.name; }

// Each case starts its own server, since config and options are set at the start, but the sample
// data is made once for the suite. The folder in samples_ serves as a template and must not be
// changed by a test.
class ForwardedHeaders : public ::testing::TestWithParam<ForwardedCase> {
protected:
    // One sample data folder, copied for each server.
    static void SetUpTestSuite() {
        samples_ = new TempDir;
        // The number of keys is kept so that each test can check with it that the shared setup
        // worked.
        keyCount_ = initTovikServer(kServer, samples_->file("data"), true).size();
    }
    static void TearDownTestSuite() { delete samples_; }

    // A plain pointer, so the folder lives exactly from the suite's setup to its teardown, where
    // deleting it removes the files.
    static inline TempDir* samples_ = nullptr;
    static inline std::size_t keyCount_ = 0;
};

Json getJson(const std::string& url, const HttpHeaders& headers) {
    HttpRequest request;
    request.url = url;
    request.totalTimeout = 60s;
    request.headers = headers;
    const HttpResponse answer = HttpClient::send(request);
    EXPECT_EQ(answer.status, 200) << url;
    // Without exceptions, a body that isn't JSON gives a discarded value. It contains no "apps",
    // so the catalog check fails with a message where a throw would end the test.
    return Json::parse(answer.body, nullptr, false);
}

TEST_P(ForwardedHeaders, ShapeLinksOnlyFromATrustedProxy) {
    const ForwardedCase& c = GetParam();
    ASSERT_EQ(keyCount_, 3u);
    TempDir work;
    const std::string dir = work.file("data");
    // A copy for each case, so a changed config can't reach the next one.
    fs::copy(samples_->file("data"), dir, fs::copy_options::recursive);
    if (c.configure) {
        Json config = Json::parse(work.read("data/config.json"));
        c.configure(config);
        work.write("data/config.json", config.dump());
    }
    TovikServerProcess server(kServer, dir, c.options);
    ASSERT_TRUE(server.started()) << server.errors();
    // Asked on loopback even when the server listens on every address.
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    std::string origin = c.origin;
    if (const auto at = origin.find("{host}"); at != std::string::npos) {
        origin.replace(at, 6, host);
    }

    const Json catalog =
        getJson("http://" + host + "/api/v1/catalog?platform=" + kPlatform, c.headers);
    ASSERT_TRUE(catalog.contains("apps")) << catalog.dump();
    // An empty list would let the loop below pass without looking at a single link.
    ASSERT_FALSE(catalog["apps"].empty());
    for (const Json& app : catalog["apps"]) {
        // The path is part of the prefix, so the origin must end exactly there: a link to
        // tovik.example.com:8443 doesn't pass for tovik.example.com.
        EXPECT_TRUE(
            app["asset"]["downloadUrl"].get<std::string>().starts_with(origin + "/downloads/apps/"))
            << app["asset"]["downloadUrl"];
    }
    const Json update =
        getJson("http://" + host + "/api/v1/client/update?platform=" + kPlatform, c.headers);
    // A missing field gives an empty string, which fails the check like a wrong link.
    EXPECT_TRUE(update.value("proxyDownloadUrl", "").starts_with(origin + "/downloads/client/"))
        << update.dump();
    EXPECT_TRUE(update.value("proxySha256Url", "").starts_with(origin + "/downloads/client/"))
        << update.dump();
}

const HttpHeaders kFromTheProxy = {{"X-Forwarded-Proto", "https"},
                                   {"X-Forwarded-Host", "tovik.example.com"}};
const std::vector<std::string> kTrustLoopback = {"--trusted-proxy", "127.0.0.1"};

INSTANTIATE_TEST_SUITE_P(
    Deployments, ForwardedHeaders,
    ::testing::Values(
        ForwardedCase{"NoProxyTrustedSoHeadersAreIgnored", {}, {}, kFromTheProxy, "http://{host}"},
        ForwardedCase{"AnotherAddressTrustedSoHeadersAreIgnored",
                      {},
                      {"--trusted-proxy", "10.0.0.5"},
                      kFromTheProxy,
                      "http://{host}"},
        ForwardedCase{
            "TrustedByOption", {}, kTrustLoopback, kFromTheProxy, "https://tovik.example.com"},
        ForwardedCase{"TrustedByConfig",
                      [](Json& config) {
                          // Two plain strings in braces become a JSON array. The sender matches
                          // the second entry, so the whole list has to be searched.
                          config["trustedProxies"] = {"10.0.0.5", "127.0.0.1"};
                      },
                      {},
                      kFromTheProxy,
                      "https://tovik.example.com"},
        ForwardedCase{"TrustedInTheIpv6MappedForm",
                      [](Json& config) { config["trustedProxies"] = {"::ffff:127.0.0.1"}; },
                      {},
                      kFromTheProxy,
                      "https://tovik.example.com"},
        ForwardedCase{
            "TrustedProxyWithoutForwardedHeaders", {}, kTrustLoopback, {}, "http://{host}"},
        ForwardedCase{"TrustedProxyForwardsOnlyTheScheme",
                      {},
                      kTrustLoopback,
                      {{"X-Forwarded-Proto", "HTTPS"}},
                      "https://{host}"},
        ForwardedCase{"FirstOfSeveralForwardedValues",
                      {},
                      kTrustLoopback,
                      {{"X-Forwarded-Proto", "https, http"},
                       {"X-Forwarded-Host", "tovik.example.com:8443, backend:8787"}},
                      "https://tovik.example.com:8443"},
        ForwardedCase{
            "ForwardedValuesThatAreNoSchemeOrHostAreIgnored",
            {},
            kTrustLoopback,
            {{"X-Forwarded-Proto", "javascript"}, {"X-Forwarded-Host", "evil.example/path?"}},
            "http://{host}"},
        ForwardedCase{"PublicUrlWinsOverForwardedHeaders",
                      [](Json& config) { config["publicUrl"] = "https://public.example.org"; },
                      kTrustLoopback, kFromTheProxy, "https://public.example.org"},
        ForwardedCase{"OnEveryAddressBehindATrustedProxy",
                      {},
                      {"--listen", "0.0.0.0", "--insecure-listen", "--trusted-proxy", "127.0.0.1"},
                      kFromTheProxy,
                      "https://tovik.example.com"},
        ForwardedCase{"OnEveryAddressWithAPublicUrl",
                      [](Json& config) { config["publicUrl"] = "https://public.example.org"; },
                      {"--listen", "0.0.0.0", "--insecure-listen"},
                      kFromTheProxy,
                      "https://public.example.org"}),
    [](const ::testing::TestParamInfo<ForwardedCase>& info) { return info.param.name; });

}  // namespace
