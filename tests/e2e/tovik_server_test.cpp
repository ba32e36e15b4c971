// tovik-server run as a program on 127.0.0.1 with a real data folder, spoken to by the
// launcher's own client, libcurl and plain sockets: logins and roles, refused tokens, paths
// that try to leave the data folder, ranged downloads, several servers sharing one key,
// publishing while serving, launcher releases, and the errors of bad options and configs.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <QFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_manifest.h"
#include "common/sha256.h"
#include "errors.h"
#include "net/http_client.h"
#include "os/launcher_lock.h"
#include "services/api_service.h"
#include "services/client_update_service.h"
#include "services/launcher_version.h"
#include "support/archive_builder.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_update_key.h"
#include "support/thrown_text.h"
#include "support/tovik_server_process.h"
#include "support/version_order_cases.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Both values come from macros, so the program under test and the platform id are fixed at compile
// time. The id serves as a folder name inside the data folder, as a part of download URLs and as
// the `platform` query value, so it has to be usable in all three places.
const std::string kServer = TOVIK_SERVER;
const std::string kPlatform = TOVIK_PLATFORM_ID;

// Refusals come back as ordinary answers here: callers compare 400, 401, 403 or 404 with `status`.
// A token is added after the headers the caller gave, so a test that writes its own Authorization
// header leaves `token` out, or two would be sent. What counts is whether the optional holds a
// value: an empty string would still send the word Bearer.
HttpResponse get(const std::string& url, const std::optional<std::string>& token = {},
                 const HttpHeaders& headers = {}) {
    HttpRequest request;
    request.url = url;
    request.totalTimeout = 60s;
    request.headers = headers;
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    return HttpClient::send(request);
}

// The pointer leads into the catalog's own list, so the catalog must outlive it. Calling this on a
// temporary, as `findApp(api.fetchCatalog(...), id)->latest.version` does, works because the
// temporary lives to the end of that full expression; keeping such a pointer for a later statement
// would leave it dangling. An application that is not listed gives null.
const CatalogApp* findApp(const CatalogResponse& catalog, const std::string& id) {
    const auto it = std::find_if(catalog.apps.begin(), catalog.apps.end(),
                                 [&](const CatalogApp& app) { return app.id == id; });
    return it == catalog.apps.end() ? nullptr : &*it;
}

// As a set the ids compare without regard to the catalog's order. It also folds duplicates, so an
// application listed twice goes unnoticed here; the manifest test counts entries itself for that
// reason.
std::set<std::string> idsOf(const CatalogResponse& catalog) {
    std::set<std::string> ids;
    for (const CatalogApp& app : catalog.apps) ids.insert(app.id);
    return ids;
}

// Gives hexadecimal text, the form in which the catalog, the digest files, the ETag and
// config.json carry a SHA-256, so a downloaded body can be compared with each of them directly.
std::string sha256Of(const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hexDigest();
}

// The status line and body of one request written byte for byte on a socket, so that paths
// reach the server exactly as a hostile client would send them.
struct RawAnswer {
    // Stays 0 when the connection fails or the answer does not begin as HTTP/1.1. The traversal
    // tests ask for at least 400, so a server that died cannot pass for one that refused.
    int status = 0;
    std::string body;
};

// libcurl by default resolves dot segments before it sends a path, so `get` would turn
// /downloads/../config.json into /config.json. Here the target is pasted into the request line
// unchanged; it must therefore hold no space or line break of its own.
RawAnswer rawGet(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawAnswer answer;
    // The order of the two conditions matters: without a socket, `connect` is not tried. Inside,
    // the descriptor is closed only if it was opened, and the caller gets the answer with status
    // 0.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return answer;
    }
    // Asking the server to close the connection is what ends the read loop below. On a connection
    // kept open, `read` would go on waiting after the whole answer had arrived.
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string text;
    char buffer[4096];
    // Reads until the peer closes (0) or an error occurs (-1). The length is passed along because
    // the buffer has no terminator and an archive's bytes may include zeros.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(fd);
    // The prefix is nine characters long, so the status digits start at index 9: "HTTP/1.1 404 Not
    // Found" gives 404.
    if (text.starts_with("HTTP/1.1 ")) answer.status = std::stoi(text.substr(9, 3));
    // An empty line ends the headers, and the four characters of the separator are skipped. The
    // body stays as it came over the wire, which is enough for looking up texts in it and for
    // checking its first bytes.
    const auto bodyAt = text.find("\r\n\r\n");
    if (bodyAt != std::string::npos) answer.body = text.substr(bodyAt + 4);
    return answer;
}

// A token as a server would sign it, for a key and claims the test chooses.
std::string signToken(const std::string& key, const std::string& headerJson,
                      const std::string& payloadJson) {
    // Base64 in the URL form that JWT uses. EVP_EncodeBlock writes four characters for every
    // started group of three bytes and then a terminating zero, hence the extra 1. For a 32-byte
    // MAC the buffer is 4 * 11 + 1 = 45 bytes, the call returns 44, and without the one padding
    // sign 43 characters remain.
    const auto encode = [](const std::string& bytes) {
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                           reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()));
        // Drops the terminating zero that EVP_EncodeBlock wrote but did not count; left in, it
        // would become part of the token.
        out.resize(static_cast<std::size_t>(length));
        // Plain Base64 uses plus and slash, where the URL alphabet has minus and underscore. The
        // padding goes in the next step, since JWT parts are written without it.
        for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
        while (!out.empty() && out.back() == '=') out.pop_back();
        return out;
    };
    // The signature covers the two encoded parts with the dot between them, not the JSON texts, so
    // the same string has to be signed and sent.
    const std::string input = encode(headerJson) + "." + encode(payloadJson);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The MAC is HMAC-SHA-256 whatever algorithm `headerJson` names. That lets a test send a
    // header that disagrees with the signature, as the HS512 case does.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    // The length is given explicitly because the MAC is raw binary and may contain zero bytes, at
    // which a plain C string would end.
    return input + "." + encode(std::string(reinterpret_cast<char*>(mac), length));
}

// Whole seconds since the epoch, the unit of a token's `iat` and `exp`. The wall clock is needed
// because the server, another process, judges the expiry by its own reading of the time; a steady
// clock would have an unrelated starting point.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `expiresAt` is a point in time, not a lifetime: callers pass `now() + 3600` for an hour ahead or
// `now() - 10` for a token already expired. Neither the role nor the time is checked here, so
// unacceptable claims can be built on purpose.
std::string claims(const std::string& role, std::int64_t expiresAt) {
    return Json{{"iss", "tovik-server"}, {"role", role}, {"iat", now()}, {"exp", expiresAt}}.dump();
}

// The header used for tokens that should be judged by their claims or their signature. Cases about
// the algorithm itself write their own header instead.
const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";

// One sample data folder served for a whole suite.
class SampleServer : public ::testing::Test {
protected:
    // gtest runs this once before the first test of each suite built on the fixture, so every such
    // suite gets a fresh folder, keys and server, while its tests share them. What one test
    // changes in the folder, later tests of the same suite will see.
    static void SetUpTestSuite() {
        data_ = new TempDir;
        keys_ = new std::map<std::string, std::string>(
            initTovikServer(kServer, data_->file("data"), true));
        // Whether the server came up is not checked here but in `SetUp`, which runs before each
        // test and can show the server's own error output with the failure.
        server_ = new TovikServerProcess(kServer, data_->file("data"));
    }
    // Goes backwards through the setup: the server object goes first, while the folder it serves
    // still exists.
    static void TearDownTestSuite() {
        delete server_;
        delete keys_;
        delete data_;
    }
    // The three keys belong to Tester, Developer and Admin; a guest has none. A fatal failure here
    // makes gtest skip the test body, so the tests may use the server and keys without checking
    // them again.
    void SetUp() override {
        ASSERT_EQ(keys_->size(), 3u);
        ASSERT_TRUE(server_->started()) << server_->errors();
    }

    static std::string dataDir() { return data_->file("data"); }
    static const TovikServerProcess& server() { return *server_; }
    // An unknown role makes `at` throw, which gtest reports as a failure of the test. "Guest" is
    // such a role, so the parameterised tests choose an absent token for it instead of calling
    // this or `login`.
    static std::string key(const std::string& role) { return keys_->at(role); }
    // Goes through the real login endpoint with the launcher's client at every call, so nothing is
    // cached between tests and a refused login throws in the calling test.
    static std::string login(const std::string& role) {
        return ApiService(server_->baseUrl(), kPlatform).postAuthApikey(key(role)).jwt;
    }
    // The file holds the key as hexadecimal text with a line end, while the HMAC is taken over the
    // bytes the digits stand for. After trimming, each pair becomes one byte: "4f" becomes 0x4f.
    // Signing with the text itself would give tokens that the server refuses.
    static std::string signingKey() {
        QFile file(QString::fromStdString(dataDir() + "/signing.key"));
        file.open(QIODevice::ReadOnly);
        std::string hex = file.readAll().trimmed().toStdString();
        std::string key;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return key;
    }
    // An archive that takes at least the Developer role: a request without a token gets 401. Its
    // path shows the layout below /downloads: apps, application id, version, platform, file name.
    static std::string studioUrl() {
        return server_->baseUrl() + "/downloads/apps/studio/3.0.0/" + kPlatform +
               "/studio-3.0.0.zip";
    }
    // An archive that guests may fetch, so a test can tell a refusal caused by the header it sent
    // from one caused by the role.
    static std::string helloUrl() {
        return server_->baseUrl() + "/downloads/apps/hello-shell/1.2.0/" + kPlatform +
               "/hello-shell-1.2.0.zip";
    }

private:
    // Static because gtest calls the suite hooks without a fixture object. The derived suites
    // share these pointers, which works since gtest finishes one suite, teardown included, before
    // the next one's setup assigns them anew.
    static inline TempDir* data_ = nullptr;
    static inline std::map<std::string, std::string>* keys_ = nullptr;
    static inline TovikServerProcess* server_ = nullptr;
};

using TovikServer = SampleServer;

TEST_F(TovikServer, GuestsLogInAndDownloadWhatTheirRoleMayInstall) {
    const ApiService api(server().baseUrl(), kPlatform);

    // No token at all makes the caller a guest: the catalog still answers, with the guest's
    // applications alone. A token that is sent but bad is a different matter and throws further
    // down.
    const CatalogResponse guest = api.fetchCatalog(std::nullopt);
    ASSERT_NE(findApp(guest, "hello-shell"), nullptr);
    EXPECT_EQ(findApp(guest, "studio"), nullptr);

    // The exception type alone is not enough here, as the text is checked too, hence a try block
    // in place of EXPECT_THROW. Reaching FAIL means that the login went through.
    try {
        api.postAuthApikey("wrong-key");
        FAIL() << "a wrong key was accepted";
    } catch (const ApiAuthException& error) {
        EXPECT_STREQ(error.what(), "Invalid API key");
    }
    EXPECT_THROW(api.fetchCatalog(std::string("not-a-token")), CatalogUnauthorizedException);

    const ApikeyLoginResponse login = api.postAuthApikey(key("Developer"));
    EXPECT_EQ(login.role, "Developer");
    ASSERT_FALSE(login.jwt.empty());
    ASSERT_TRUE(login.expiresAt.has_value());
    // A comparison of texts: an expiry that begins with its year sorts after the bare year,
    // because the longer text is the greater when the beginnings agree, and later years sort
    // higher still.
    EXPECT_GT(*login.expiresAt, "2026");
    const CatalogResponse developer = api.fetchCatalog(login.jwt);
    const CatalogApp* studio = findApp(developer, "studio");
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->latest.version, "3.0.0");

    // The link from the catalog carries no authorisation of its own: the same URL gives 401
    // without the token and the archive with it.
    EXPECT_EQ(get(studio->asset.downloadUrl).status, 401);
    const HttpResponse archive = get(studio->asset.downloadUrl, login.jwt);
    ASSERT_EQ(archive.status, 200);
    EXPECT_EQ(sha256Of(archive.body), studio->asset.sha256.value_or(""));
}

TEST_F(TovikServer, TheLogNamesRequestsButNeverKeysOrTokens) {
    const std::string jwt = login("Admin");
    ASSERT_EQ(get(server().baseUrl() + "/api/v1/catalog?platform=" + kPlatform, jwt).status, 200);
    // The log is written by another process and may lag behind the answer. The catalog request
    // came after the login, so once its line is there, the login's line is expected as well and
    // the checks below can read the log once.
    ASSERT_TRUE(eventually([] {
        return server().output().find("\"GET /api/v1/catalog?platform=") != std::string::npos;
    }));
    // Both streams are joined, because a key or token would be just as exposed on standard error
    // as in the access log.
    const std::string log = server().output() + server().errors();
    EXPECT_NE(log.find("\"POST /api/v1/auth/apikey HTTP/1.1\" 200"), std::string::npos) << log;
    // Besides the API key and the whole token, the signature part is looked for by itself. A log
    // that wrote the token in pieces would escape the search for the whole text, yet still give
    // the signature away.
    for (const std::string& secret : {key("Admin"), jwt, jwt.substr(jwt.rfind('.') + 1)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    }
}

TEST_F(TovikServer, TheConfigKeepsOnlyDigestsOfTheKeys) {
    QFile file(QString::fromStdString(dataDir() + "/config.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string config = file.readAll().toStdString();
    // The digest is enough for the server to check a login: it can hash the key it is sent and
    // compare. The plain keys exist only in what `init` returned to the test.
    for (const std::string role : {"Tester", "Developer", "Admin"}) {
        EXPECT_EQ(config.find(key(role)), std::string::npos) << role;
        EXPECT_NE(config.find(sha256Of(key(role))), std::string::npos) << role;
    }
    // Unlike the API keys, the signing key has to be stored in usable form, so the file mode is
    // what protects it. The mask keeps the bits of group and others, and none of them may be set.
    const auto permissions = fs::status(dataDir() + "/signing.key").permissions();
    EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Each role sees its own applications and those of every role below it.
struct RoleCase {
    std::string role;
    // The exact set, not a minimum: an application too many fails the test just as a missing one
    // does.
    std::set<std::string> apps;
};

// `SampleServer` already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class RoleFiltering : public SampleServer, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleFiltering, TheCatalogListsTheAppsOfTheRoleAndBelow) {
    const RoleCase& c = GetParam();
    const ApiService api(server().baseUrl(), kPlatform);
    // Guests have no key to log in with, so their case runs without a token; the conditional keeps
    // `login` from being called for them.
    const std::optional<std::string> token =
        c.role == "Guest" ? std::nullopt : std::optional(login(c.role));
    const CatalogResponse catalog = api.fetchCatalog(token);
    EXPECT_EQ(idsOf(catalog), c.apps);

    // Downloads follow the same rule: every listed archive comes, and its digest matches.
    for (const CatalogApp& app : catalog.apps) {
        const HttpResponse archive = get(app.asset.downloadUrl, token);
        ASSERT_EQ(archive.status, 200) << app.id;
        EXPECT_EQ(sha256Of(archive.body), app.asset.sha256.value_or("")) << app.id;
    }
    // And the raw document names the caller's role and the platform.
    const Json document =
        Json::parse(get(server().baseUrl() + "/api/v1/catalog?platform=" + kPlatform, token).body);
    // The launcher's client returns a parsed catalog, so these two fields are read from the
    // document itself. A caller without a token appears there by the role name "Guest".
    EXPECT_EQ(document["user"]["role"], c.role);
    EXPECT_EQ(document["client"]["platform"], kPlatform);
}

TEST_P(RoleFiltering, AppsAboveTheRoleCannotBeDownloaded) {
    const RoleCase& c = GetParam();
    const std::optional<std::string> token =
        c.role == "Guest" ? std::nullopt : std::optional(login(c.role));
    // The rest of the path for each sample that asks for more than a guest's role. The paths are
    // written out because the catalog of a lower role does not list these archives and so gives no
    // link to them.
    const std::map<std::string, std::string> archives = {
        {"tester-tools", "0.3.0/" + kPlatform + "/tester-tools-0.3.0.tar.gz"},
        {"studio", "3.0.0/" + kPlatform + "/studio-3.0.0.zip"},
        {"admin-console", "1.0.0/" + kPlatform + "/admin-console-1.0.0.zip"},
    };
    for (const auto& [id, path] : archives) {
        // Leaves out what the role may have, so the number of requests shrinks as the role rises:
        // a guest tries all three archives, a Developer only admin-console, and an Admin none.
        if (c.apps.count(id)) continue;
        const int status =
            get(server().baseUrl() + "/downloads/apps/" + id + "/" + path, token).status;
        // The two refusals differ: 401 tells a caller without a token that a login is needed, 403
        // tells one with a good token that the role is too low. A Tester asking for studio gets
        // 403, a guest asking for the same file 401.
        EXPECT_EQ(status, token ? 403 : 401) << id;
    }
}

const std::set<std::string> kGuestApps = {"hello-shell", "py-notes"};

// Each row holds the applications of the row above and one more: two for Guest, then three, four
// and five. The closing function names each test after its role; gtest takes letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Roles, RoleFiltering,
    ::testing::Values(
        RoleCase{"Guest", kGuestApps},
        RoleCase{"Tester", {"hello-shell", "py-notes", "tester-tools"}},
        RoleCase{"Developer", {"hello-shell", "py-notes", "tester-tools", "studio"}},
        RoleCase{"Admin", {"hello-shell", "py-notes", "tester-tools", "studio", "admin-console"}}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return info.param.role; });

TEST_F(TovikServer, OtherPlatformsGetOnlyTheirOwnArchives) {
    const ApiService api(server().baseUrl(), "windows-x64");
    const CatalogResponse windows = api.fetchCatalog(login("Admin"));
    // The caller is an Admin, who may see every application, so what is absent here is absent
    // because it has no archive for that platform. Of the samples, py-notes has one.
    ASSERT_EQ(idsOf(windows), std::set<std::string>{"py-notes"});
    EXPECT_NE(windows.apps[0].asset.downloadUrl.find("/windows-x64/"), std::string::npos);
    // A request without a platform is refused rather than answered for a default one. In the next
    // check the platform would be a folder name that leads upwards, and that too is a bad request,
    // not an empty catalog.
    EXPECT_EQ(get(server().baseUrl() + "/api/v1/catalog").status, 400);
    EXPECT_EQ(get(server().baseUrl() + "/api/v1/catalog?platform=../x").status, 400);
}

// Tokens the server must refuse, with 401, on the catalog and on a download.
struct RefusedToken {
    std::string name;
    // Receives the server's real signing key and a valid Developer token, so each case can spoil a
    // single property and leave the rest right. That way the refusal can be traced to that
    // property.
    std::function<std::string(const std::string& key, const std::string& goodToken)> make;
};

class RefusedTokens : public SampleServer, public ::testing::WithParamInterface<RefusedToken> {};

TEST_P(RefusedTokens, AnswerUnauthorized) {
    // The key and the good token are fetched for every case, including those that ignore them; a
    // case takes what it needs and leaves the other parameter unnamed.
    const std::string token = GetParam().make(signingKey(), login("Developer"));
    const std::string catalog = server().baseUrl() + "/api/v1/catalog?platform=" + kPlatform;
    EXPECT_EQ(get(catalog, {}, {{"Authorization", "Bearer " + token}}).status, 401);
    EXPECT_EQ(get(studioUrl(), {}, {{"Authorization", "Bearer " + token}}).status, 401);
    // Even for an archive a guest may fetch: a token that was sent must be good.
    EXPECT_EQ(get(helloUrl(), {}, {{"Authorization", "Bearer " + token}}).status, 401);
    // The launcher itself sends no header for an empty token, and is then a guest.
    if (!token.empty()) {
        EXPECT_THROW(ApiService(server().baseUrl(), kPlatform).fetchCatalog(token),
                     CatalogUnauthorizedException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, RefusedTokens,
    ::testing::Values(
        RefusedToken{"Garbage", [](auto&, auto&) { return std::string("not-a-token"); }},
        RefusedToken{"Empty", [](auto&, auto&) { return std::string(); }},
        RefusedToken{
            "TwoParts",
            [](auto&, const std::string& good) { return good.substr(0, good.rfind('.')); }},
        RefusedToken{
            "SignatureCut",
            [](auto&, const std::string& good) { return good.substr(0, good.size() - 4); }},
        RefusedToken{"Expired",
                     [](const std::string& key, auto&) {
                         // Signed with the right key for the highest role and expired ten seconds
                         // ago, so the expiry is the one thing left to refuse.
                         return signToken(key, kHs256, claims("Admin", now() - 10));
                     }},
        RefusedToken{"ForgedRole",
                     [](const std::string& key, const std::string& good) {
                         // Admin's claims under the Developer token's signature.
                         const std::string admin =
                             signToken(key, kHs256, claims("Admin", now() + 3600));
                         // The first part stops before the last dot and the second starts with it,
                         // which gives Admin's header and claims followed by the signature made
                         // for the Developer's. Each half is genuine; only the combination does
                         // not verify.
                         return admin.substr(0, admin.rfind('.')) + good.substr(good.rfind('.'));
                     }},
        RefusedToken{"ResignedWithAnotherKey",
                     [](auto&, auto&) {
                         // A key of 32 bytes and a well-formed token: nothing but the comparison
                         // of the MAC can show that another key signed it.
                         return signToken(std::string(32, 'k'), kHs256,
                                          claims("Admin", now() + 3600));
                     }},
        RefusedToken{"AlgorithmNone",
                     [](const std::string& key, auto&) {
                         const std::string token = signToken(key, R"({"alg":"none","typ":"JWT"})",
                                                             claims("Admin", now() + 3600));
                         // Cuts the signature but keeps the dot before it, the form an unsigned
                         // JWT has: three parts, the last of them empty.
                         return token.substr(0, token.rfind('.') + 1);
                     }},
        RefusedToken{"AnotherAlgorithmNamed",
                     [](const std::string& key, auto&) {
                         // The MAC is a correct HMAC-SHA-256 under the server's own key, and only
                         // the header claims HS512. The refusal shows that the named algorithm is
                         // checked, not merely the signature.
                         return signToken(key, R"({"alg":"HS512","typ":"JWT"})",
                                          claims("Admin", now() + 3600));
                     }},
        RefusedToken{"UnknownRole",
                     [](const std::string& key, auto&) {
                         // Signature and expiry are in order, but the role is none of those the
                         // server knows. It must be refused outright, not treated as a guest.
                         return signToken(key, kHs256, claims("Root", now() + 3600));
                     }},
        RefusedToken{"ExpiryNotANumber",
                     [](const std::string& key, auto&) {
                         // Properly signed, with a text where the expiry should be a number. Were
                         // it read as having no expiry, the token would be good for ever.
                         return signToken(key, kHs256,
                                          R"({"role":"Admin","iat":1,"exp":"2099-01-01"})");
                     }}),
    [](const ::testing::TestParamInfo<RefusedToken>& info) { return info.param.name; });

// The last check is the counterpart of the refused tokens: it shows that `signingKey` and
// `signToken` together make tokens the server takes. Without it, a mistake in those helpers would
// make every refusal case pass for the wrong reason.
TEST_F(TovikServer, AnotherSchemeOrNoTokenIsAGuestOrRefused) {
    const std::string catalog = server().baseUrl() + "/api/v1/catalog?platform=" + kPlatform;
    // A header with another scheme counts as a failed attempt to identify oneself, even though the
    // key in it is valid, so the answer is 401 and not the guest's catalog that the next request
    // gets.
    EXPECT_EQ(get(catalog, {}, {{"Authorization", "Basic " + key("Admin")}}).status, 401);
    EXPECT_EQ(get(catalog).status, 200);
    EXPECT_EQ(get(studioUrl()).status, 401);
    // A token this server signed itself, with the test's own HMAC, is accepted.
    EXPECT_EQ(get(studioUrl(), signToken(signingKey(), kHs256, claims("Admin", now() + 60))).status,
              200);
}

// Request targets that try to reach something outside the published folders.
struct Traversal {
    std::string name;
    std::string target;
};

class TraversalAttempts : public SampleServer, public ::testing::WithParamInterface<Traversal> {
protected:
    // This hides the base's static function of the same name, so the base has to be called by
    // hand, and first: the links below go into the folder that it creates. The server is already
    // running when they appear.
    static void SetUpTestSuite() {
        SampleServer::SetUpTestSuite();
        outside_ = new TempDir;
        outside_->write("secret.zip", "outside secret");
        // Laid out like a genuine release, with version and platform folders, so that the request
        // path itself is acceptable and the link is the only thing that leads elsewhere.
        const std::string versionDir = dataDir() + "/apps/hello-shell/6.6.6/" + kPlatform;
        fs::create_directories(versionDir);
        fs::create_symlink(outside_->file("secret.zip"), versionDir + "/secret.zip");
        // This target lies inside the data folder but outside the published part, so checking
        // merely that a path stays within the data folder would not be enough to refuse it.
        fs::create_symlink(dataDir() + "/signing.key", versionDir + "/key.zip");
        // Here a whole version folder is the link, so the last part of the requested path is an
        // ordinary file. A check of the final file alone would miss it.
        fs::create_directory_symlink(outside_->path(), dataDir() + "/apps/hello-shell/7.7.7");
    }
    static void TearDownTestSuite() {
        delete outside_;
        SampleServer::TearDownTestSuite();
    }

private:
    static inline TempDir* outside_ = nullptr;
};

TEST_P(TraversalAttempts, ServeNothingOutsideThePublishedFolders) {
    const RawAnswer answer = rawGet(server().port(), GetParam().target);
    // The pair of bounds asks for a client error. A status below 400 would mean that something was
    // served or that no answer came, and 500 or more that the path broke something inside the
    // server.
    EXPECT_GE(answer.status, 400) << GetParam().target;
    EXPECT_LT(answer.status, 500) << GetParam().target;
    // Each text marks one source: the linked file outside, config.json, and the system's password
    // file. The signing key has no fixed text, so it is read from the folder and looked for as it
    // stands there.
    EXPECT_EQ(answer.body.find("outside secret"), std::string::npos);
    EXPECT_EQ(answer.body.find("apiKeys"), std::string::npos);
    EXPECT_EQ(answer.body.find("root:"), std::string::npos);
    QFile file(QString::fromStdString(dataDir() + "/signing.key"));
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(answer.body.find(file.readAll().trimmed().toStdString()), std::string::npos);
}

// The counterpart of the refusals: the same hand-written request with an ordinary path gets the
// archive, so the errors above are due to their targets and not to the form of the request. A zip
// file begins with the letters PK.
TEST_F(TovikServer, ThePlainPathOfAnArchiveIsServedToARawRequest) {
    const RawAnswer answer = rawGet(server().port(), "/downloads/apps/hello-shell/1.2.0/" +
                                                         kPlatform + "/hello-shell-1.2.0.zip");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.starts_with("PK"));
}

// The folder of a real archive, used as a starting point for climbing. Four steps up from
// apps/hello-shell/1.2.0 and the platform lead to the data folder, where config.json lies, so the
// cases below use exactly four.
const std::string kHello = "/downloads/apps/hello-shell/1.2.0/" + kPlatform + "/";

// The cases differ in when the path turns dangerous. Encoded dots and slashes show after one
// decoding; %252e becomes %2e first and two dots only if decoded twice; a decoded zero byte would
// end a C string right after ".zip". Some use no trick at all: app.json and config.json are real
// files that simply are not published.
INSTANTIATE_TEST_SUITE_P(
    Paths, TraversalAttempts,
    ::testing::Values(
        Traversal{"DotDotToTheConfig", "/downloads/../config.json"},
        Traversal{"DotDotFromAnApp", "/downloads/apps/../signing.key"},
        Traversal{"DotDotBelowAVersion", kHello + "../../../../config.json"},
        Traversal{"EncodedDotDot", "/downloads/%2e%2e/config.json"},
        Traversal{"EncodedDotDotUpperCase", "/downloads/apps/%2E%2E/%2E%2E/signing.key"},
        Traversal{"EncodedSlashes", kHello + "..%2f..%2f..%2f..%2fconfig.json"},
        Traversal{"DoubleEncoded", kHello + "%252e%252e%252f%252e%252e%252fconfig.json"},
        Traversal{"Backslashes", "/downloads/apps\\..\\config.json"},
        Traversal{"EncodedBackslashes", "/downloads/apps/hello-shell%5c..%5c..%5cconfig.json"},
        Traversal{"AbsolutePath", "/downloads//etc/passwd"},
        Traversal{"EncodedAbsolutePath", "/downloads/%2fetc%2fpasswd"},
        Traversal{"ClientDotDot", "/downloads/client/../signing.key"},
        Traversal{"TheManifest", "/downloads/apps/hello-shell/app.json"},
        Traversal{"TheConfigByName", "/downloads/config.json"},
        Traversal{"FileLinkOut", "/downloads/apps/hello-shell/6.6.6/" + kPlatform + "/secret.zip"},
        Traversal{"FileLinkToTheKey",
                  "/downloads/apps/hello-shell/6.6.6/" + kPlatform + "/key.zip"},
        Traversal{"FolderLinkOut", "/downloads/apps/hello-shell/7.7.7/x/secret.zip"},
        Traversal{"NulByte", kHello + "hello-shell-1.2.0.zip%00.txt"}),
    [](const ::testing::TestParamInfo<Traversal>& info) { return info.param.name; });

// Range, If-Range and the validators of a download.
struct RangeCase {
    std::string name;
    // The tag and the date depend on the sample archive and are known only once it has been
    // fetched, so the table holds placeholders which the test replaces.
    std::vector<std::pair<std::string, std::string>> headers;  // {etag} and {date} filled in
    int status;
    // Read, like `length`, for a 206 answer alone; rows with another status carry a value that is
    // not looked at.
    std::size_t first;
    std::optional<std::size_t> length;  // none: to the end
};

class Ranges : public SampleServer, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, AnswerThePartAskedForWhileTheFileIsTheSame) {
    // A plain download of the same file supplies the bytes, tag and date against which the second
    // answer is judged.
    const HttpResponse whole = get(helloUrl());
    ASSERT_EQ(whole.status, 200);
    const std::string etag = whole.header("ETag").value_or("");
    const std::string date = whole.header("Last-Modified").value_or("");
    // The tag is the quoted digest of the content, so it changes when the bytes do and is the same
    // wherever the same file is served.
    ASSERT_EQ(etag, "\"" + sha256Of(whole.body) + "\"");
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(whole.header("Accept-Ranges").value_or(""), "bytes");

    const RangeCase& c = GetParam();
    HttpHeaders headers;
    // The pair is taken by value on purpose: the placeholders are replaced in the copy, as the
    // parameter itself is const and shared.
    for (auto [name, value] : c.headers) {
        if (value == "{etag}") value = etag;
        if (value == "{date}") value = date;
        headers.emplace_back(name, value);
    }
    const HttpResponse answer = get(helloUrl(), {}, headers);
    ASSERT_EQ(answer.status, c.status);
    const std::size_t size = whole.body.size();
    if (c.status == 206) {
        // A row without a length runs to the end of the file. Content-Range names the last byte,
        // not the one after it: first 20 and length 10 give "bytes 20-29/" and then the size of
        // the whole file.
        const std::size_t length = c.length.value_or(size - c.first);
        EXPECT_EQ(answer.body, whole.body.substr(c.first, length));
        EXPECT_EQ(answer.header("Content-Range").value_or(""),
                  "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + length - 1) +
                      "/" + std::to_string(size));
    } else if (c.status == 200) {
        EXPECT_EQ(answer.body, whole.body);
        EXPECT_FALSE(answer.header("Content-Range").has_value());
    } else if (c.status == 416) {
        // A range that starts past the end has no part to describe; the star stands in its place
        // and the size tells the client how long the file really is.
        EXPECT_EQ(answer.header("Content-Range").value_or(""), "bytes */" + std::to_string(size));
    } else {
        // Of the statuses in the table this leaves 304, which says that the client's copy is
        // current and so comes without a body.
        EXPECT_TRUE(answer.body.empty());
    }
}

// The start of the epoch in the HTTP date format, earlier than the date of any archive here. As
// If-Range it does not match the file, and as If-Modified-Since it makes the file count as
// changed.
const std::string kLongAgo = "Thu, 01 Jan 1970 00:00:00 GMT";

// If-Range makes the part depend on the file being unchanged: with a matching tag or date the
// answer is 206, otherwise the whole file with 200. A launcher resuming a download thus does not
// join the beginning of one file to the end of another. An end past the file is cut to its size,
// while a start past it is an error.
INSTANTIATE_TEST_SUITE_P(
    Headers, Ranges,
    ::testing::Values(
        RangeCase{"FirstTenBytes", {{"Range", "bytes=0-9"}}, 206, 0, 10},
        RangeCase{"FromAnOffsetToTheEnd", {{"Range", "bytes=10-"}}, 206, 10, std::nullopt},
        RangeCase{"AnEndPastTheFileIsCut", {{"Range", "bytes=5-999999"}}, 206, 5, std::nullopt},
        RangeCase{"IfRangeWithTheCurrentTag",
                  {{"Range", "bytes=20-29"}, {"If-Range", "{etag}"}},
                  206,
                  20,
                  10},
        RangeCase{"IfRangeWithTheCurrentDate",
                  {{"Range", "bytes=20-29"}, {"If-Range", "{date}"}},
                  206,
                  20,
                  10},
        RangeCase{"IfRangeWithAnotherTagGetsTheWholeFile",
                  {{"Range", "bytes=20-29"}, {"If-Range", "\"0123\""}},
                  200,
                  0,
                  std::nullopt},
        RangeCase{"IfRangeWithAnOlderDateGetsTheWholeFile",
                  {{"Range", "bytes=20-29"}, {"If-Range", kLongAgo}},
                  200,
                  0,
                  std::nullopt},
        RangeCase{"IfRangeWithAWeakTagGetsTheWholeFile",
                  {{"Range", "bytes=20-29"}, {"If-Range", "W/{etag}"}},
                  200,
                  0,
                  std::nullopt},
        RangeCase{"StartingPastTheEnd", {{"Range", "bytes=999999-"}}, 416, 0, std::nullopt},
        RangeCase{"IfNoneMatchTheCurrentTag", {{"If-None-Match", "{etag}"}}, 304, 0, 0},
        RangeCase{"IfModifiedSinceTheCurrentDate", {{"If-Modified-Since", "{date}"}}, 304, 0, 0},
        RangeCase{
            "IfModifiedSinceLongAgo", {{"If-Modified-Since", kLongAgo}}, 200, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(TovikServer, TheLastBytesOfAnArchiveCanBeAskedFor) {
    const HttpResponse whole = get(helloUrl());
    // A range without a start counts from the end: these are the last seven bytes. Its first
    // position depends on the size of the file, so it does not fit the fixed `first` of the table
    // above.
    const HttpResponse tail = get(helloUrl(), {}, {{"Range", "bytes=-7"}});
    ASSERT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 7));
}

TEST_F(TovikServer, TheLauncherReleaseIsOfferedAndServedWithItsDigest) {
    const auto info = ClientUpdateService(server().baseUrl()).fetchUpdateInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latestVersion, "1.0.1");  // one above the launcher built beside it
    // A direct link appears only when config.json sets a download base for the launcher, and the
    // sample folder sets none. The links through the server itself are there in any case and are
    // the ones used below.
    EXPECT_FALSE(info->downloadUrl.has_value());
    const std::string token = login("Tester");
    const HttpResponse package = get(info->proxyDownloadUrl, token);
    const HttpResponse digest = get(info->proxySha256Url, token);
    ASSERT_EQ(package.status, 200);
    ASSERT_EQ(digest.status, 200);
    // The digest file holds more than the digest: 64 hexadecimal digits, then two spaces and the
    // file name. Only the digits are compared.
    EXPECT_EQ(digest.body.substr(0, 64), sha256Of(package.body));
    EXPECT_EQ(get(server().baseUrl() + "/api/v1/client/update?platform=beos-x64").status, 404);

    // Signed with the key init was given, beside the package.
    const HttpResponse signature = get(info->proxyDownloadUrl + ".sig", token);
    ASSERT_EQ(signature.status, 200);
    // Searching backwards from position 0 can match at the very start or not at all, so this tests
    // for a prefix and lets a charset follow the type.
    EXPECT_EQ(signature.header("Content-Type").value_or("").rfind("text/plain", 0), 0u);
    // An exact comparison is possible because Ed25519 gives the same signature for the same key
    // and message each time. The signer is handed the version, the platform and the digest, so a
    // signature for another release would not match.
    EXPECT_EQ(signature.body,
              testUpdateSigner().signatureFile("1.0.1", kPlatform, sha256Of(package.body)));
}

// Anyone may download the launcher: its package, digest and signature need no token, and a
// token the server refuses does not stand in the way. Application archives keep their roles.
struct PublicFileCase {
    std::string name;
    std::optional<std::string> authorization;  // the header sent, if any
};

// gtest finds this function by its name to describe the parameter in its messages. Without it the
// raw bytes of the struct would be printed.
void PrintTo(const PublicFileCase& c, std::ostream* out) { *out << c.name; }

class LauncherReleaseFiles : public SampleServer,
                             public ::testing::WithParamInterface<PublicFileCase> {};

// The same header, or none, goes with each request, so one run shows both sides: the three
// launcher files come regardless of it, and the studio archive stays refused.
TEST_P(LauncherReleaseFiles, ArePublicWhileArchivesKeepTheirRoles) {
    const auto info = ClientUpdateService(server().baseUrl()).fetchUpdateInfo();
    ASSERT_TRUE(info.has_value());
    HttpHeaders headers;
    if (GetParam().authorization) headers.emplace_back("Authorization", *GetParam().authorization);
    const HttpResponse package = get(info->proxyDownloadUrl, {}, headers);
    ASSERT_EQ(package.status, 200);
    const HttpResponse digest = get(info->proxySha256Url, {}, headers);
    ASSERT_EQ(digest.status, 200);
    EXPECT_EQ(digest.body.substr(0, 64), sha256Of(package.body));
    const HttpResponse signature = get(info->proxyDownloadUrl + ".sig", {}, headers);
    ASSERT_EQ(signature.status, 200);
    EXPECT_EQ(signature.body,
              testUpdateSigner().signatureFile("1.0.1", kPlatform, sha256Of(package.body)));

    EXPECT_EQ(get(studioUrl(), {}, headers).status, 401);
    // Left to the case without a header, since a header that was sent and is not accepted gets 401
    // even for an archive that guests may have.
    if (!GetParam().authorization) {
        EXPECT_EQ(get(helloUrl()).status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, LauncherReleaseFiles,
                         ::testing::Values(PublicFileCase{"Guest", std::nullopt},
                                           PublicFileCase{"RefusedToken", "Bearer not.a.token"},
                                           PublicFileCase{"OtherScheme", "Basic dXNlcjpwYXNz"}),
                         [](const ::testing::TestParamInfo<PublicFileCase>& info) {
                             return info.param.name;
                         });

// The guest's launcher fetches what its update needs as the update run does, without a token:
// the package, its digest and its signature, which checks against the publisher's key.
TEST_F(TovikServer, AGuestsLauncherFetchesTheWholeUpdateWithoutAToken) {
    const ClientUpdateService launcher(server().baseUrl());
    const auto info = launcher.fetchUpdateInfo();
    ASSERT_TRUE(info.has_value());
    TempDir downloads;
    // The call stores the package and returns a digest, which the next line compares with the
    // published one, so the file is checked as the launcher itself sees it.
    const std::string sha = launcher.downloadToFile(info->proxyDownloadUrl,
                                                    downloads.file("package.zip"), std::nullopt);
    EXPECT_EQ(launcher.fetchSha256Hex(info->proxySha256Url, std::nullopt).value_or(""), sha);
    const auto signature = launcher.fetchSignature(
        ClientUpdateService::signatureUrlOf(info->proxyDownloadUrl), std::nullopt);
    ASSERT_TRUE(signature.has_value());
    // Built from the public half of the key that signed the samples, and a function that reports
    // the running launcher's version. 1.0.0 lies below the offered 1.0.1, so the release counts as
    // an update.
    const UpdateTrust trust(UpdatePublicKey::fromBase64(testUpdateSigner().publicKeyBase64()),
                            [] { return std::string("1.0.0"); });
    EXPECT_NO_THROW(trust.checkSignature(signature, info->latestVersion, kPlatform, sha));
}

// Release notes as a publisher may leave them: the update document stays valid UTF-8 within
// 64 KiB, whatever the file holds.
struct NotesCase {
    std::string name;
    std::string bytes;     // notes.txt
    std::string expected;  // releaseNotes
};

void PrintTo(const NotesCase& c, std::ostream* out) { *out << c.name; }

class ReleaseNotes : public SampleServer, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(ReleaseNotes, AreOfferedAsUtf8WithinTheLimit) {
    const NotesCase& c = GetParam();
    const std::string release = dataDir() + "/client/" + kPlatform + "/1.0.1";
    // An output stream does not create folders, so without the release folder the notes would
    // silently not be written and the case would test something else.
    ASSERT_TRUE(fs::is_directory(release));
    {
        // The cases share one folder, so each overwrites the notes of the one before. Binary mode
        // keeps the bytes exactly as given, and the enclosing block closes the stream, so the text
        // is on disk before the request is made.
        std::ofstream notes(release + "/notes.txt", std::ios::binary | std::ios::trunc);
        notes << c.bytes;
    }
    const HttpResponse answer =
        get(server().baseUrl() + "/api/v1/client/update?platform=" + kPlatform);
    // The header named here is where cpp-httplib puts the text of an exception thrown by a
    // handler; it gives the failure message a cause.
    ASSERT_EQ(answer.status, 200) << answer.header("EXCEPTION_WHAT").value_or("");
    // nlohmann refuses a document that is not UTF-8.
    const Json document = Json::parse(answer.body, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << answer.body.substr(0, 200);
    const std::string notes = document.value("releaseNotes", "");
    EXPECT_LE(notes.size(), 64u * 1024);
    // The sizes are compared first because the texts can be 64 KiB long: two numbers show at once
    // whether the cut was made in the wrong place.
    EXPECT_EQ(notes.size(), c.expected.size());
    EXPECT_EQ(notes, c.expected);
    EXPECT_EQ(document["latestVersion"], "1.0.1");
}

// One byte short of the limit: 65535 letters, so that whatever follows begins on the last byte
// allowed. Shorter variants are cut from it with `substr`.
const std::string kLimitAs = std::string(64 * 1024 - 1, 'a');

// The limit counts bytes, but a cut must not split a character. 65535 letters and a two-byte
// character make 65537 and 65534 with a four-byte one make 65538, so the character is left out.
// 65533 with a three-byte one make exactly 65536, and it stays. In the invalid texts each bad byte
// becomes one replacement character and its neighbours survive.
INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseNotes,
    ::testing::Values(
        NotesCase{"Utf8KeptWhole", "Fixes: caf\u00e9, \u65e5\u672c, \U0001F600\n",
                  "Fixes: caf\u00e9, \u65e5\u672c, \U0001F600\n"},
        NotesCase{"Latin1BytesBecomeReplacementCharacters", "Caf\xe9 cr\xe8me\n",
                  "Caf\uFFFD cr\uFFFDme\n"},
        NotesCase{"ALoneContinuationByte", "a\x80z", "a\uFFFDz"},
        NotesCase{"LongAsciiCutAtTheLimit", std::string(70000, 'b'), std::string(65536, 'b')},
        NotesCase{"TwoByteCharacterAcrossTheLimitIsLeftOut", kLimitAs + "\u00e9 and more",
                  kLimitAs},
        NotesCase{"FourByteCharacterAcrossTheLimitIsLeftOut",
                  kLimitAs.substr(1) + "\U0001F600 and more", kLimitAs.substr(1)},
        NotesCase{"CharacterEndingAtTheLimitIsKept", kLimitAs.substr(2) + "\u65e5 and more",
                  kLimitAs.substr(2) + "\u65e5"}),
    [](const ::testing::TestParamInfo<NotesCase>& info) { return info.param.name; });

// A request whose route fails inside the server (here: the digest of a launcher package that
// the server cannot read, made unreadable by strace whatever the user) gets a plain JSON 500
// that names nothing of the server, the reason goes to standard error, and the server goes on.
TEST(TovikServerOperations, ARequestThatFailsInsideGetsAPlain500) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    }
    TempDir data;
    const std::string dir = data.file("data");
    const auto keys = initTovikServer(kServer, dir, true);
    ASSERT_EQ(keys.size(), 3u);
    const std::string release = "client/" + kPlatform + "/1.0.1/tovik-launcher-1.0.1.zip";
    // Without its digest file, the server hashes the package to answer for it.
    ASSERT_TRUE(fs::remove(dir + "/" + release + ".sha256"));
    // strace runs the server and makes every open of this one path fail with "permission denied",
    // which also works for root, whom file modes do not stop. `-f` follows all of the server's
    // threads, and the trace goes to /dev/null, since standard error is where the test looks for
    // the server's own message.
    TovikServerProcess server(kServer, dir, {},
                              {"strace", "-f", "-qq", "-o", "/dev/null", "-P", dir + "/" + release,
                               "-e", "trace=open,openat", "-e", "inject=open,openat:error=EACCES"});
    ASSERT_TRUE(server.started()) << server.errors();
    const std::string token =
        ApiService(server.baseUrl(), kPlatform).postAuthApikey(keys.at("Tester")).jwt;

    const HttpResponse answer = get(server.baseUrl() + "/downloads/" + release + ".sha256", token);
    EXPECT_EQ(answer.status, 500);
    // cpp-httplib by default answers an exception in a handler with its text in this header, which
    // could tell the client paths of the server. The fixed body below is all that may get out.
    EXPECT_FALSE(answer.header("EXCEPTION_WHAT").has_value());
    EXPECT_EQ(answer.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(answer.body, R"({"error":"Internal server error"})");
    // The message travels through another process's error stream and may arrive after the answer,
    // so it is waited for. The check after it looks for the text of the injected error, which
    // shows that the request failed for the intended reason.
    EXPECT_TRUE(eventually([&] {
        return server.errors().find("GET /downloads/" + release + ".sha256 failed: ") !=
               std::string::npos;
    })) << server.errors();
    EXPECT_NE(server.errors().find("Permission denied"), std::string::npos) << server.errors();

    // One failed route must not harm the others: the catalog still answers, and the server then
    // stops with exit code 0.
    EXPECT_EQ(get(server.baseUrl() + "/api/v1/catalog?platform=" + kPlatform).status, 200);
    const ServerRun end = server.stop();
    EXPECT_EQ(end.exitCode, 0) << end.errors;
}

TEST(TovikServerInstances, ServersSharingASigningKeyAcceptEachOthersTokens) {
    TempDir data;
    const auto keys = initTovikServer(kServer, data.file("data"), true);
    ASSERT_EQ(keys.size(), 3u);
    // A copy of the folder on another "machine": same config and key, own files.
    fs::copy(data.file("data"), data.file("copy"), fs::copy_options::recursive);
    TovikServerProcess first(kServer, data.file("data"));
    TovikServerProcess second(kServer, data.file("copy"));
    TempDir other;
    ASSERT_EQ(initTovikServer(kServer, other.file("data"), true).size(), 3u);
    // Initialised in the same way as the first folder, with the same roles and samples, but with a
    // signing key of its own. That difference is what the refusal at the end rests on.
    TovikServerProcess stranger(kServer, other.file("data"));
    ASSERT_TRUE(first.started() && second.started() && stranger.started());

    const std::string token =
        ApiService(first.baseUrl(), kPlatform).postAuthApikey(keys.at("Developer")).jwt;
    // The second server has never seen this login. It accepts the token because the signature
    // verifies with the shared key, so the instances need no common store of sessions.
    const CatalogResponse catalog = ApiService(second.baseUrl(), kPlatform).fetchCatalog(token);
    const CatalogApp* studio = findApp(catalog, "studio");
    ASSERT_NE(studio, nullptr);
    // The link names the server that gave the catalog, not the one that signed the token. Its
    // length is also what the ETag check cuts off to ask the first server for the same path.
    EXPECT_NE(studio->asset.downloadUrl.find(second.baseUrl()), std::string::npos);
    EXPECT_EQ(get(studio->asset.downloadUrl, token).status, 200);
    // The same file has the same validator on both, so a download resumes on either.
    EXPECT_EQ(
        get(studio->asset.downloadUrl, token).header("ETag"),
        get(first.baseUrl() + studio->asset.downloadUrl.substr(second.baseUrl().size()), token)
            .header("ETag"));

    EXPECT_THROW(ApiService(stranger.baseUrl(), kPlatform).fetchCatalog(token),
                 CatalogUnauthorizedException);
}

TEST(TovikServerInstances, ANewSigningKeyRefusesTheOldTokens) {
    TempDir data;
    const auto keys = initTovikServer(kServer, data.file("data"), true);
    ASSERT_EQ(keys.size(), 3u);
    std::string token;
    {
        // Lives in a block of its own so that this process is gone before the key file changes and
        // a second one starts on the same folder.
        TovikServerProcess server(kServer, data.file("data"));
        ASSERT_TRUE(server.started());
        token = ApiService(server.baseUrl(), kPlatform).postAuthApikey(keys.at("Admin")).jwt;
        // Five is the number of sample applications an Admin sees, the same as in the last row of
        // the role table.
        EXPECT_EQ(ApiService(server.baseUrl(), kPlatform).fetchCatalog(token).apps.size(), 5u);
    }
    // 64 hexadecimal digits, the shortest key the server accepts, so it starts normally and the
    // refusal below comes from the changed key and not from an invalid file.
    data.write("data/signing.key", std::string(64, 'a') + "\n");
    TovikServerProcess server(kServer, data.file("data"));
    ASSERT_TRUE(server.started()) << server.errors();
    EXPECT_THROW(ApiService(server.baseUrl(), kPlatform).fetchCatalog(token),
                 CatalogUnauthorizedException);
    // The API keys are untouched, as config.json keeps their digests independently of the signing
    // key. Changing the key ends the tokens already given out, and a new login works at once.
    EXPECT_EQ(ApiService(server.baseUrl(), kPlatform).postAuthApikey(keys.at("Admin")).role,
              "Admin");
}

TEST(TovikServerPublishing, AVersionPublishedWhileServingIsTheNewLatestByVersionOrder) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, true).size(), 3u);
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started());
    const ApiService api(server.baseUrl(), kPlatform);
    ASSERT_EQ(findApp(api.fetchCatalog(std::nullopt), "hello-shell")->latest.version, "1.2.0");

    // Init leaves this unpublished archive in the samples folder. It is published under three
    // versions although its name says 1.3.0, so the `--version` option decides and not the file
    // name.
    const std::string spare = dir + "/samples/hello-shell-1.3.0.zip";
    // The order is chosen so that no wrong rule gives the right answer: the newest by time is
    // 1.3.0, the highest as text is 1.9.0, and the highest as a version, 1.10.0, comes in the
    // middle.
    for (const std::string version : {"1.9.0", "1.10.0", "1.3.0"}) {
        const ServerRun run =
            runTovikServer(kServer, {"publish", dir, "--app", "hello-shell", "--version", version,
                                     "--platform", kPlatform, spare});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.output.find("published hello-shell " + version), std::string::npos);
    }
    // 1.10.0 orders above 1.9.0 as versions, though not as text.
    std::string latest;
    // Publishing is done by another process that only writes into the folder, so the running
    // server needs a moment to notice. The last version seen is kept outside the lambda for the
    // failure message.
    EXPECT_TRUE(eventually([&] {
        latest = findApp(api.fetchCatalog(std::nullopt), "hello-shell")->latest.version;
        return latest == "1.10.0";
    })) << latest;
    // Copies the entry: the catalog is a temporary that ends with this statement, and a pointer
    // into it would then be dangling.
    const CatalogApp hello = *findApp(api.fetchCatalog(std::nullopt), "hello-shell");
    const HttpResponse archive = get(hello.asset.downloadUrl);
    ASSERT_EQ(archive.status, 200);
    EXPECT_EQ(sha256Of(archive.body), hello.asset.sha256.value_or(""));
    EXPECT_EQ(hello.asset.sha256.value_or(""), Sha256::ofFile(spare));

    // A version already published is never replaced behind the launcher's back.
    const ServerRun again =
        runTovikServer(kServer, {"publish", dir, "--app", "hello-shell", "--version", "1.3.0",
                                 "--platform", kPlatform, spare});
    // Exit code 1 stands for a command that was understood but could not be carried out; wrong
    // usage ends with 2, as the table of bad starts shows.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.errors.find("already published"), std::string::npos) << again.errors;
    // An application must have its app.json before versions can be published for it: publish does
    // not invent one from the id.
    const ServerRun unknown = runTovikServer(
        kServer,
        {"publish", dir, "--app", "nobody", "--version", "1.0", "--platform", kPlatform, spare});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.errors.find("apps/nobody/app.json: no manifest"), std::string::npos)
        << unknown.errors;
}

// Every published archive has its file manifest beside it, served under the archive's URL +
// ".manifest.json" with the archive's own authorisation, and named in the catalog by its digest.
// Archives published before manifests existed get one from `manifests DIR` or at `serve`.
TEST(TovikServerPublishing, ArchivesComeWithTheirFileManifests) {
    TempDir data;
    const std::string dir = data.file("data");
    const auto keys = initTovikServer(kServer, dir, true);
    const std::string appDir = dir + "/apps/studio/3.0.0/" + kPlatform;
    const std::string manifestPath = appDir + "/studio-3.0.0.zip.manifest.json";
    ASSERT_TRUE(fs::exists(manifestPath));
    // `read` wants a path relative to the temporary folder, so the folder's path and the slash
    // after it are cut from the absolute one.
    const FileManifest written =
        FileManifest::fromJson(data.read(manifestPath.substr(data.path().size() + 1)));
    EXPECT_EQ(written.archiveSha256, Sha256::ofFile(appDir + "/studio-3.0.0.zip"));
    EXPECT_NE(written.find("studio.sh"), nullptr);
    EXPECT_TRUE(written.find("studio.sh")->zip.has_value());

    // Older data folders: the command, and the server's start, add what is missing.
    fs::remove(manifestPath);
    // Only the one manifest removed above is missing, so the count in the output must be exactly
    // 1: those already there are not written again. The result equals the first manifest, so it
    // depends on the archive alone.
    const ServerRun run = runTovikServer(kServer, {"manifests", dir});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("wrote 1 manifest(s)"), std::string::npos) << run.output;
    EXPECT_EQ(FileManifest::fromJson(data.read(manifestPath.substr(data.path().size() + 1))),
              written);
    const std::string notesList =
        dir + "/apps/py-notes/0.9.1/" + kPlatform + "/py-notes-0.9.1.tar.gz.manifest.json";
    // Removed after the command has run, so that nothing but the server's start can bring it back.
    fs::remove(notesList);

    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started()) << server.errors();
    // Checked without waiting: a missing manifest is written before the server reports itself
    // started, so the first catalog can already name its digest.
    EXPECT_TRUE(fs::exists(notesList));
    const std::string token =
        ApiService(server.baseUrl(), kPlatform).postAuthApikey(keys.at("Developer")).jwt;
    const CatalogResponse catalog = ApiService(server.baseUrl(), kPlatform).fetchCatalog(token);
    const CatalogApp* studio = findApp(catalog, "studio");
    ASSERT_NE(studio, nullptr);
    ASSERT_TRUE(studio->asset.manifestSha256);
    // This digest is of the manifest file, not of the archive, so a launcher can check the
    // manifest before relying on what it says about the archive.
    EXPECT_EQ(*studio->asset.manifestSha256, Sha256::ofFile(manifestPath));
    EXPECT_EQ(findApp(catalog, "py-notes")->asset.manifestSha256,
              std::optional(Sha256::ofFile(notesList)));
    // Listed once: a manifest is no archive of its own.
    EXPECT_EQ(std::count_if(catalog.apps.begin(), catalog.apps.end(),
                            [](const CatalogApp& app) { return app.id == "studio"; }),
              1);
    const std::string url = studio->asset.downloadUrl + ".manifest.json";
    const HttpResponse served = get(url, token);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(sha256Of(served.body), *studio->asset.manifestSha256);
    // The manifest lists the content of a restricted archive, so it is refused without a token
    // just like the archive itself.
    EXPECT_EQ(get(url).status, 401);
    EXPECT_EQ(server.errors().find("skipped"), std::string::npos) << server.errors();
}

// The server picks the latest application archive and launcher release by the launcher's own
// order: for each pair of different versions in the shared table that can name folders, an
// application and a launcher platform of their own hold both, and the higher one is offered.
TEST(TovikServerPublishing, TheLatestFollowsTheLaunchersVersionOrder) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, false).size(), 3u);
    // Keeps texts that can be both a version and a folder name: not empty, no leading dot, and no
    // characters such as a slash. The character is taken as unsigned because isalnum has undefined
    // behaviour for negative values.
    const auto folderName = [](const std::string& text) {
        return !text.empty() && text[0] != '.' && isVersionText(text) &&
               std::all_of(text.begin(), text.end(), [](unsigned char c) {
                   return std::isalnum(c) || c == '.' || c == '_' || c == '+' || c == '-';
               });
    };
    std::map<std::string, std::string> expected;  // id, and the platform of its releases
    for (std::size_t i = 0; i < versionOrderCases().size(); ++i) {
        const VersionOrderCase& c = versionOrderCases()[i];
        // Pairs that compare as equal are left out as well, since neither version would be the
        // right answer.
        if (c.expected == 0 || !folderName(c.a) || !folderName(c.b)) continue;
        // The index in the table makes the id unique, so each pair is judged alone and a failure
        // message leads back to its row.
        const std::string id = "order-" + std::to_string(i);
        data.write("data/apps/" + id + "/app.json",
                   R"({"name": "Order", "launch": {"type": "executable", "entry": "run"}})");
        for (const std::string& version : {c.a, c.b}) {
            // The archives hold nothing but their version as text. That suffices because this test
            // reads the announced versions and does not unpack anything.
            data.write("data/apps/" + id + "/" + version + "/" + kPlatform + "/" + id + ".zip",
                       version);
            // The id takes the place of a platform here, so one server can hold a separate pair of
            // launcher releases for each row.
            data.write("data/client/" + id + "/" + version + "/tovik-launcher.zip", version);
        }
        // A positive result in the table means that the first text is the higher version, a
        // negative one the second.
        expected[id] = c.expected > 0 ? c.a : c.b;
    }
    // Guards against an empty run: if the filter or the table changed so that few pairs were left,
    // the loop below would pass while checking next to nothing.
    ASSERT_GE(expected.size(), 20u);
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started()) << server.errors();

    const CatalogResponse catalog = ApiService(server.baseUrl(), kPlatform).fetchCatalog({});
    for (const auto& [id, latest] : expected) {
        const CatalogApp* app = findApp(catalog, id);
        ASSERT_NE(app, nullptr) << id;
        EXPECT_EQ(app->latest.version, latest) << id;
        const HttpResponse update = get(server.baseUrl() + "/api/v1/client/update?platform=" + id);
        ASSERT_EQ(update.status, 200) << id;
        EXPECT_EQ(Json::parse(update.body)["latestVersion"], latest) << id;
    }
}

// A publisher makes a key pair away from the server, builds launchers with the printed public
// key, and publishes each release signed with the private key; the server only serves the
// files. The launcher's runner takes the release, and a launcher of another publisher's key
// refuses it.
TEST(TovikServerPublishing, KeygenAndPublishLauncherMakeAReleaseTheLauncherVerifies) {
    TempDir keys;
    const ServerRun keygen = runTovikServer(kServer, {"keygen", keys.file("release-key")});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.errors;
    ASSERT_TRUE(keygen.output.starts_with("public-key ")) << keygen.output;
    // The prefix "public-key " has 11 characters; what follows is the key and a line end, which
    // the trimming removes.
    const std::string publicKey =
        QString::fromStdString(keygen.output.substr(11)).trimmed().toStdString();
    EXPECT_EQ(keys.read("release-key/update-public-key.txt"), publicKey + "\n");
    const auto key = UpdatePublicKey::fromBase64(publicKey);
    ASSERT_TRUE(key.has_value()) << publicKey;
    const std::string privateKey = keys.file("release-key/update-signing-key.pem");
    struct stat info {};
    ASSERT_EQ(::stat(privateKey.c_str(), &info), 0);
    // Only the owner may read or write the private key: anyone holding it could sign releases that
    // the launchers accept.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Derives the public key again from the private file, which proves that the two files written
    // belong together.
    EXPECT_EQ(UpdateSigner::load(privateKey).publicKeyBase64(), publicKey);
    // Never replaced, and never made inside a server's data folder.
    const std::string before = keys.read("release-key/update-signing-key.pem");
    const ServerRun again = runTovikServer(kServer, {"keygen", keys.file("release-key")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.errors.find("exists already"), std::string::npos) << again.errors;
    // The error alone does not prove that nothing was touched, so the bytes are compared too. A
    // replaced key would cut off every launcher built with the old public key.
    EXPECT_EQ(keys.read("release-key/update-signing-key.pem"), before);

    TempDir data;
    const std::string dir = data.file("data");
    const auto apiKeys = initTovikServer(kServer, dir, false);
    ASSERT_EQ(apiKeys.size(), 3u);
    // A private key in the data folder would lie on the very machine that serves the releases, and
    // the signature would then no longer protect against changes made there.
    const ServerRun inData = runTovikServer(kServer, {"keygen", dir});
    EXPECT_EQ(inData.exitCode, 1);
    EXPECT_NE(inData.errors.find("is a tovik-server data folder"), std::string::npos);

    const std::string package = keys.file("tovik-launcher-2.0.0.zip");
    // The smallest package the update can hand over to: a single script that succeeds at once.
    ArchiveBuilder zip(package, ArchiveBuilder::Format::Zip);
    zip.file("updater.sh", "#!/bin/sh\nexit 0\n");
    zip.close();
    const ServerRun publish =
        runTovikServer(kServer, {"publish-launcher", dir, "--version", "2.0.0", "--platform",
                                 kPlatform, package, "--key", privateKey});
    ASSERT_EQ(publish.exitCode, 0) << publish.errors;
    EXPECT_NE(publish.output.find("published launcher 2.0.0 for " + kPlatform), std::string::npos);
    const std::string release = "data/client/" + kPlatform + "/2.0.0/tovik-launcher-2.0.0.zip";
    // The common checksum layout: digest, two spaces, file name and line end.
    EXPECT_EQ(data.read(release + ".sha256"),
              Sha256::ofFile(package) + "  tovik-launcher-2.0.0.zip\n");
    EXPECT_TRUE(UpdateSignatureVerifier::decodeSignatureFile(data.read(release + ".sig")));
    const ServerRun twice =
        runTovikServer(kServer, {"publish-launcher", dir, "--version", "2.0.0", "--platform",
                                 kPlatform, package, "--key", privateKey});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.errors.find("already published"), std::string::npos) << twice.errors;

    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started()) << server.errors();
    const auto update = ClientUpdateService(server.baseUrl()).fetchUpdateInfo();
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->latestVersion, "2.0.0");
    const std::string token =
        ApiService(server.baseUrl(), kPlatform).postAuthApikey(apiKeys.at("Tester")).jwt;
    // The update lock and the flow turn in a base folder of the test's own.
    const ScopedAppDataDir appData;
    // Runs the launcher's real update with the given public key. The callback counts the request
    // to exit instead of ending the test program, so one call means that the update reached its
    // last step; otherwise the error text is returned. Both outcomes are thus texts that can be
    // compared.
    const auto runWith = [&](const std::optional<UpdatePublicKey>& launcherKey) {
        TempDir downloads;
        int exits = 0;
        const std::string error = thrownText([&] {
            ClientUpdateService(server.baseUrl(), UpdateTrust(launcherKey, [] { return "1.0.0"; }))
                .runUpdate(token, downloads.path(), *update, [&](int) { ++exits; });
        });
        return exits == 1 ? "handed over" : error;
    };
    EXPECT_EQ(runWith(key), "handed over");
    // A launcher that has handed over is about to exit, but this process goes on, so the update
    // lock is released by hand before the second run needs it.
    launcher_lock::release();
    // A valid key from a freshly made pair: the signature file is well formed and the key is
    // usable, so the refusal must come from the verification itself.
    const auto stranger = UpdatePublicKey::fromBase64(UpdateSigner::generate().publicKeyBase64());
    EXPECT_EQ(runWith(stranger), "Exception: Update signature invalid");
}

TEST(TovikServerPublishing, AManifestTurnedInvalidIsReportedAndItsLastValidFormStays) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, true).size(), 3u);
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started());
    const ApiService api(server.baseUrl(), kPlatform);
    // Makes sure that the server has read the valid manifest before it is spoilt, since that is
    // the form it is expected to keep.
    ASSERT_NE(findApp(api.fetchCatalog(std::nullopt), "py-notes"), nullptr);

    Json manifest = Json::parse(data.read("data/apps/py-notes/app.json"));
    // Two changes at once: the type is not an accepted one and makes the document invalid, while
    // the new name is fine by itself. If the old name is still shown later, the document was
    // rejected as a whole and not taken over in part.
    manifest["launch"]["type"] = "exe";
    manifest["name"] = "Renamed";
    data.write("data/apps/py-notes/app.json", manifest.dump());
    // A new app whose manifest was never valid is not listed at all.
    data.write("data/apps/broken/app.json", R"({"name": 5})");
    const std::string expected = "apps/py-notes/app.json: \"launch.type\": must be";
    // Requests make the server look at its folder again.
    EXPECT_TRUE(eventually([&] {
        api.fetchCatalog(std::nullopt);
        const std::string errors = server.errors();
        return errors.find(expected) != std::string::npos &&
               errors.find("apps/broken/app.json: \"name\": must be a text") != std::string::npos;
    })) << server.errors();
    const CatalogResponse catalog = api.fetchCatalog(std::nullopt);
    ASSERT_NE(findApp(catalog, "py-notes"), nullptr);
    EXPECT_EQ(findApp(catalog, "py-notes")->name, "Py Notes");
    EXPECT_EQ(findApp(catalog, "broken"), nullptr);
    // One broken manifest must not empty the catalog for the applications beside it.
    EXPECT_NE(findApp(catalog, "hello-shell"), nullptr);
}

TEST(TovikServerPublishing, AnArchiveChangedOrGoneAfterTheStartIsAnnouncedAsItIsNow) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, true).size(), 3u);
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started());
    const ApiService api(server.baseUrl(), kPlatform);
    const std::string notes = "/apps/py-notes/0.9.1/" + kPlatform + "/py-notes-0.9.1.tar.gz";
    const std::string hello = "/apps/hello-shell/1.2.0/" + kPlatform + "/hello-shell-1.2.0.zip";

    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir + hello)));
    // A download looks at the disk at the time of the request, so the 404 is immediate, whereas
    // the catalog may take a moment to follow and is polled below.
    EXPECT_EQ(get(server.baseUrl() + "/downloads" + hello).status, 404);

    QFile shortened(QString::fromStdString(dir + notes));
    // Ten bytes are no longer an archive, but the server publishes files as they are: what matters
    // is that the announced digest and size match what it sends.
    ASSERT_TRUE(shortened.resize(10));
    // The digest follows the file's size and time, never a stale cache.
    EXPECT_TRUE(eventually([&] {
        // This sample had one published version, so without its archive the whole application
        // leaves the list. The && keeps the digest from being computed before that has happened.
        const CatalogResponse catalog = api.fetchCatalog(std::nullopt);
        return findApp(catalog, "hello-shell") == nullptr &&
               findApp(catalog, "py-notes")->asset.sha256 == Sha256::ofFile(dir + notes);
    }));
    const HttpResponse response = get(server.baseUrl() + "/downloads" + notes);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), 10u);
}

TEST(TovikServerPublishing, AnArchiveShortenedDuringADownloadEndsTheConnection) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, true).size(), 3u);
    const std::string relative = "/apps/hello-shell/2.0.0/" + kPlatform + "/big.zip";
    {
        fs::create_directories(fs::path(dir + relative).parent_path());
        std::ofstream out(dir + relative, std::ios::binary);
        // 64 pieces of 1 MiB make 64 MiB, far more than the sockets between the two programs can
        // buffer. Most of the file is therefore still unsent when it is shortened.
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) out << chunk;
    }
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started());

    // The announced length can no longer be sent: the connection must close rather than wait
    // (offering nothing and going on would have the server ask the file again forever).
    HttpRequest request;
    request.url = server.baseUrl() + "/downloads" + relative;
    request.totalTimeout = 120s;
    std::size_t received = 0;
    try {
        HttpClient::stream(
            request,
            [&](int status, const HttpHeaders&) {
                // This callback gets the status and headers, so the full length has already been
                // announced when the file shrinks to ten bytes. Shortening it before the request
                // would simply give a smaller, valid download.
                QFile(QString::fromStdString(dir + relative)).resize(10);
                return status == 200;
            },
            [&](const char*, std::size_t size) { received += size; });
        FAIL() << "a short body was taken as whole: " << received << " bytes";
    } catch (const HttpError& error) {
        // The error must be about the lost connection. A timeout would mean that the server had
        // kept it open without sending anything more.
        EXPECT_EQ(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
    EXPECT_LT(received, 64u << 20);
}

TEST(TovikServerPublishing, DownloadBaseUrlsSendArchivesAndReleasesToAnotherHost) {
    TempDir data;
    const std::string dir = data.file("data");
    ASSERT_EQ(initTovikServer(kServer, dir, true).size(), 3u);
    // The settings are changed before the server starts, and the rest of the file stays as init
    // wrote it, keys included.
    Json config = Json::parse(data.read("data/config.json"));
    config["downloadBaseUrl"] = "https://cdn.example.com/apps";
    config["clientDownloadBaseUrl"] = "https://cdn.example.com/client";
    config["publicUrl"] = "https://tovik.example.com";
    data.write("data/config.json", config.dump());
    Json notes = Json::parse(data.read("data/apps/py-notes/app.json"));
    // An application's own base wins over the one in config.json. This one ends in a slash and the
    // other does not; the expected links show that exactly one slash joins the parts in both
    // cases.
    notes["downloadBaseUrl"] = "https://notes.example.org/files/";
    data.write("data/apps/py-notes/app.json", notes.dump());
    TovikServerProcess server(kServer, dir);
    ASSERT_TRUE(server.started()) << server.errors();

    const CatalogResponse catalog = ApiService(server.baseUrl(), kPlatform).fetchCatalog({});
    EXPECT_EQ(
        findApp(catalog, "hello-shell")->asset.downloadUrl,
        "https://cdn.example.com/apps/hello-shell/1.2.0/" + kPlatform + "/hello-shell-1.2.0.zip");
    EXPECT_EQ(
        findApp(catalog, "py-notes")->asset.downloadUrl,
        "https://notes.example.org/files/py-notes/0.9.1/" + kPlatform + "/py-notes-0.9.1.tar.gz");
    const auto info = ClientUpdateService(server.baseUrl()).fetchUpdateInfo();
    ASSERT_TRUE(info.has_value());
    const std::string below = kPlatform + "/1.0.1/tovik-launcher-1.0.1.zip";
    EXPECT_EQ(info->downloadUrl.value_or(""), "https://cdn.example.com/client/" + below);
    EXPECT_EQ(info->sha256Url.value_or(""), "https://cdn.example.com/client/" + below + ".sha256");
    // The link through the server uses `publicUrl`, not the loopback address this request was made
    // to, because a client outside may not be able to reach the address the server listens on.
    EXPECT_EQ(info->proxyDownloadUrl, "https://tovik.example.com/downloads/client/" + below);
}

TEST(TovikServerOperations, SigtermStopsTheServerCleanly) {
    TempDir data;
    ASSERT_EQ(initTovikServer(kServer, data.file("data"), false).size(), 3u);
    TovikServerProcess server(kServer, data.file("data"));
    ASSERT_TRUE(server.started());
    EXPECT_TRUE(server.baseUrl().starts_with("http://127.0.0.1:"));
    EXPECT_EQ(get(server.baseUrl() + "/api/v1/catalog?platform=" + kPlatform).status, 200);
    const ServerRun end = server.stop();
    // A normal exit means that the process returned by itself; one ended by the signal's default
    // action would not count as such, even though it stops as well.
    EXPECT_TRUE(end.normalExit);
    EXPECT_EQ(end.exitCode, 0) << end.errors;
    EXPECT_NE(end.output.find("tovik-server: stopped"), std::string::npos);
}

TEST(TovikServerOperations, HelpPrintsTheUsageAndChangesNothing) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      {"serve", "here", "--help"},
                                                      {"init", "here", "--samples", "--help"},
                                                      {"-h"}}) {
        // An empty folder as the working directory: relative names like "here" would be created in
        // it, so finding it still empty proves that init and serve did nothing.
        TempDir cwd;
        const ServerRun run = runTovikServer(kServer, arguments, cwd.path());
        // Asking for help is not an error, whichever command or options stand before it: the exit
        // code is 0 and the text goes to standard output.
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_NE(run.output.find("tovik-server serve DIR [--listen ADDR] [--port N]"),
                  std::string::npos);
        EXPECT_TRUE(fs::is_empty(cwd.path())) << arguments[0];
    }
}

// Options and configs the server refuses with a message saying what and where.
struct BadStart {
    std::string name;
    // May be null when the fault lies in the arguments and the folder can stay as init made it.
    std::function<void(const TempDir& data)> prepare;  // on a fresh data folder "data"
    std::vector<std::string> arguments;                // "DIR" stands for the data folder
    // In the cases below, 2 means that the command line is wrong in form: an option or command is
    // missing, unknown or malformed. 1 means that it was understood, but the folder, a file, the
    // version or the requested setup was refused.
    int exitCode;
    std::string message;
};

// Has no shared server as the other fixtures do: each case spoils its own folder, and the program
// is meant to end by itself.
class BadStarts : public ::testing::TestWithParam<BadStart> {};

TEST_P(BadStarts, EndWithAClearMessage) {
    const BadStart& c = GetParam();
    TempDir data;
    ASSERT_EQ(initTovikServer(kServer, data.file("data"), false).size(), 3u);
    // Calling an empty std::function would throw, so the cases without a preparation step are
    // skipped here.
    if (c.prepare) c.prepare(data);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        // Replaces only an argument that is exactly "DIR", since the folder's path is not known
        // when the table is built. The list was copied for this, as the parameter is const.
        if (argument == "DIR") argument = data.file("data");
    }
    // The temporary folder is also the working directory, so the names that cases give without a
    // path, such as junk.pem or key.pem, are found where their preparation step wrote them.
    const ServerRun run = runTovikServer(kServer, arguments, data.path());
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_TRUE(run.errors.starts_with("tovik-server: ")) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // A server that complained and then served nevertheless would be worse than one that stops, so
    // the announcement of a listening address must not appear.
    EXPECT_EQ(run.output.find("listening"), std::string::npos);
}

// Starts from the valid file that init wrote and changes one thing, so the message can only be
// about that change. The file must still be valid JSON; the case about broken JSON therefore
// writes it directly.
void editConfig(const TempDir& data, const std::function<void(Json&)>& change) {
    Json config = Json::parse(data.read("data/config.json"));
    change(config);
    data.write("data/config.json", config.dump());
}

// Port 0 lets the system choose a free one, so a case cannot fail merely because a port is taken.
const std::vector<std::string> kServe = {"serve", "DIR", "--port", "0"};

// Where several checks could stop the start, a row satisfies the earlier ones to reach its own.
// The row with a foreign address names a trusted proxy and allows plain HTTP, so that binding is
// what fails; the row about plain HTTP names a proxy, or the refusal for lack of a public URL
// would come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStarts,
    ::testing::Values(
        BadStart{"ConfigNotJson", [](const TempDir& d) { d.write("data/config.json", "{"); },
                 kServe, 1, "/data/config.json: is not valid JSON"},
        BadStart{"KeyOfAnUnknownRole",
                 [](const TempDir& d) {
                     // The index in the message is the position in the list, counted from 0, so a
                     // maintainer with many keys can find the faulty entry.
                     editConfig(d, [](Json& c) { c["apiKeys"][1]["role"] = "Boss"; });
                 },
                 kServe, 1,
                 "/data/config.json: \"apiKeys[1].role\": must be one of the configured roles"},
        BadStart{"KeyStoredInTheClear",
                 [](const TempDir& d) {
                     // Someone may paste the key itself where its digest belongs. The message
                     // names the field without repeating the value, which might be a real key.
                     editConfig(d, [](Json& c) { c["apiKeys"][0]["sha256"] = "secret"; });
                 },
                 kServe, 1, "\"apiKeys[0].sha256\": must be the key's SHA-256"},
        BadStart{"RolesNotAList",
                 [](const TempDir& d) { editConfig(d, [](Json& c) { c["roles"] = "Admin"; }); },
                 kServe, 1, "\"roles\": must be a non-empty list"},
        BadStart{
            "RoleTwice",
            [](const TempDir& d) { editConfig(d, [](Json& c) { c["roles"].push_back("Admin"); }); },
            kServe, 1, "\"roles\": names \"Admin\" twice"},
        BadStart{
            "TokenLifetimeZero",
            [](const TempDir& d) { editConfig(d, [](Json& c) { c["tokenLifetimeSeconds"] = 0; }); },
            kServe, 1, "\"tokenLifetimeSeconds\": must be a whole number"},
        BadStart{"PublicUrlWithoutScheme",
                 [](const TempDir& d) {
                     editConfig(d, [](Json& c) { c["publicUrl"] = "example.com"; });
                 },
                 kServe, 1, "\"publicUrl\": must start with http:// or https://"},
        BadStart{"SigningKeyMissing",
                 [](const TempDir& d) { fs::remove(d.file("data/signing.key")); }, kServe, 1,
                 "/data/signing.key: cannot be read"},
        BadStart{"SigningKeyTooShort",
                 [](const TempDir& d) { d.write("data/signing.key", "abcd\n"); }, kServe, 1,
                 "/data/signing.key: must hold at least 64 lower-case hexadecimal digits"},
        BadStart{"NoSuchFolder", nullptr, {"serve", "nowhere"}, 1, "nowhere: no such folder"},
        BadStart{"PortTooHigh",
                 nullptr,
                 {"serve", "DIR", "--port", "70000"},
                 2,
                 "--port wants a number from 0 to 65535"},
        BadStart{"PortNotANumber",
                 nullptr,
                 {"serve", "DIR", "--port", "80a"},
                 2,
                 "--port wants a number"},
        BadStart{"ListenNotAnAddress",
                 nullptr,
                 {"serve", "DIR", "--listen", "everywhere"},
                 2,
                 "--listen wants an IP address"},
        BadStart{"ListenOnAnAddressNotOfThisMachine",
                 nullptr,
                 {"serve", "DIR", "--listen", "192.0.2.1", "--port", "0", "--trusted-proxy",
                  "192.0.2.2", "--insecure-listen"},
                 1,
                 "cannot listen on 192.0.2.1"},
        BadStart{"ListenOnEveryAddressWithoutPublicUrlOrTrustedProxy",
                 nullptr,
                 {"serve", "DIR", "--listen", "0.0.0.0", "--port", "0"},
                 1,
                 "refusing to serve on 0.0.0.0 without publicUrl in config.json or a trusted "
                 "proxy"},
        BadStart{"ListenOnEveryIpv6AddressWithoutPublicUrlOrTrustedProxy",
                 nullptr,
                 {"serve", "DIR", "--listen", "::", "--port", "0"},
                 1,
                 "refusing to serve on :: without publicUrl"},
        BadStart{
            "PlainHttpOnEveryAddressWithoutInsecureListen",
            nullptr,
            {"serve", "DIR", "--listen", "0.0.0.0", "--port", "0", "--trusted-proxy", "127.0.0.1"},
            1,
            "refusing plain HTTP on 0.0.0.0: serve HTTPS with --tls-cert FILE --tls-key "
            "FILE, or give --insecure-listen"},
        BadStart{"TlsCertificateWithoutItsKey",
                 nullptr,
                 {"serve", "DIR", "--tls-cert", "cert.pem"},
                 2,
                 "--tls-cert and --tls-key go together"},
        BadStart{"TlsFilesThatAreNoCertificate",
                 [](const TempDir& d) { d.write("junk.pem", "not a certificate\n"); },
                 {"serve", "DIR", "--port", "0", "--tls-cert", "junk.pem", "--tls-key", "junk.pem"},
                 1,
                 "junk.pem: not a usable certificate (PEM)"},
        BadStart{"AccessLogInAnUnknownFormat",
                 nullptr,
                 {"serve", "DIR", "--access-log", "xml"},
                 2,
                 "--access-log wants combined or json, not \"xml\""},
        BadStart{"NoConnectionsAtAll",
                 nullptr,
                 {"serve", "DIR", "--max-connections", "0"},
                 2,
                 "--max-connections wants a whole number from 1 to 100000"},
        BadStart{"TrustedProxyNotAnAddress",
                 nullptr,
                 {"serve", "DIR", "--trusted-proxy", "proxy.local"},
                 2,
                 "--trusted-proxy wants an IP address"},
        BadStart{"TrustedProxiesNotAList",
                 [](const TempDir& d) {
                     editConfig(d, [](Json& c) { c["trustedProxies"] = "10.0.0.5"; });
                 },
                 kServe, 1, "\"trustedProxies\": must be a list of IP addresses"},
        BadStart{"TrustedProxyInTheConfigNotAnAddress",
                 [](const TempDir& d) {
                     // One good entry stands before the bad one: the list is checked to its end,
                     // and the message quotes the entry at fault instead of rejecting the list in
                     // general.
                     editConfig(d, [](Json& c) { c["trustedProxies"] = {"10.0.0.5", "proxy"}; });
                 },
                 kServe, 1, "\"trustedProxies\": holds \"proxy\", which is not an IP address"},
        BadStart{"UnknownOption",
                 nullptr,
                 {"serve", "DIR", "--data", "x"},
                 2,
                 "unknown option --data for serve"},
        BadStart{
            "OptionWithoutValue", nullptr, {"serve", "DIR", "--port"}, 2, "--port wants a value"},
        BadStart{"UnknownCommand", nullptr, {"start", "DIR"}, 2, "unknown command \"start\""},
        BadStart{"NoCommand", nullptr, {}, 2, "a command is missing"},
        BadStart{"InitOverAFolderInUse", nullptr, {"init", "DIR"}, 1, "is not empty"},
        BadStart{"InitOverAFile",
                 [](const TempDir& d) { d.write("file", "x"); },
                 {"init", "file"},
                 1,
                 "file: exists and is not a folder"},
        BadStart{"PublishWithoutVersion",
                 nullptr,
                 {"publish", "DIR", "--app", "a", "--platform", "p", "x.zip"},
                 2,
                 "publish wants --version"},
        BadStart{"PublishAnUnsafeVersion",
                 nullptr,
                 {"publish", "DIR", "--app", "a", "--version", "../1", "--platform", "p", "x.zip"},
                 1,
                 "--version \"../1\" may hold only"},
        BadStart{
            "PublishATextThatIsNoVersion",
            nullptr,
            {"publish", "DIR", "--app", "a", "--version", "latest", "--platform", "p", "x.zip"},
            1,
            "--version \"latest\" is not a version: use dotted numbers"},
        BadStart{"PublishLauncherWithAnEmptyPreRelease",
                 [](const TempDir& d) { d.write("x.zip", "PK"); },
                 {"publish-launcher", "DIR", "--version", "2.0-", "--platform", "p", "x.zip",
                  "--key", testUpdateKeyFile()},
                 1,
                 "--version \"2.0-\" is not a version"},
        BadStart{"PublishLauncherWithoutKey",
                 nullptr,
                 {"publish-launcher", "DIR", "--version", "2.0", "--platform", "p", "x.zip"},
                 2,
                 "publish-launcher wants --key"},
        BadStart{"PublishLauncherWithAFileThatIsNoKey",
                 [](const TempDir& d) { d.write("key.pem", "not a key\n"); },
                 {"publish-launcher", "DIR", "--version", "2.0", "--platform", "p", "x.zip",
                  "--key", "key.pem"},
                 1,
                 "key.pem: holds no Ed25519 private key"},
        BadStart{"PublishLauncherWithoutTheKeyFile",
                 nullptr,
                 {"publish-launcher", "DIR", "--version", "2.0", "--platform", "p", "x.zip",
                  "--key", "nowhere.pem"},
                 1,
                 "nowhere.pem: cannot be read"},
        BadStart{"InitSigningWithoutSamples",
                 nullptr,
                 {"init", "new", "--key", "k.pem"},
                 2,
                 "--key signs the sample release: give --samples too"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return info.param.name; });

}  // namespace
