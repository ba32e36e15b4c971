/*
 * Checks how a JSON document becomes a CatalogResponse. Each text is parsed and then decoded by
 * fromJson, and the result is compared with an expected value or the decoding must throw
 * JsonTypeError. Absent and null members take defaults, unknown keys are passed over, and a known
 * member of the wrong type fails the whole document. The elements of the install arguments are the
 * exception: they are checked only when argsList() copies them.
 */
#include "models/catalog.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace {

// Two steps: parsing the text, then decoding the value. The documents in these tests are
// well-formed JSON, so a JsonTypeError comes from the decoding and not from the syntax.
CatalogResponse read(const std::string& text) {
    return CatalogResponse::fromJson(Json::parse(text));
}

// A document with one application whose given member (or top-level member) is replaced.
std::string withApp(const std::string& appMembers) { return R"({"apps":[{)" + appMembers + "}]}"; }

}  // namespace

TEST(CatalogTest, ReadsEveryFieldExactlyAsSent) {
    // The odd values are deliberate: spaces and a capital in the id, mixed case in the digest and
    // an empty argument would expose any trimming, case folding or dropping.
    const CatalogResponse catalog = read(R"({
        "schemaVersion": 1, "generatedAt": "2024-01-01T00:00:00Z",
        "user": {"role": "Developer"}, "client": {"platform": "windows-x64"},
        "apps": [{
            "id": " Tool-1 ", "name": "Tööl", "shortDescription": "Does things.",
            "category": "tools", "minRole": "Guest", "tags": ["a", "b"],
            "latest": {"version": "1.2.0", "publishedAt": "2024-01-01"},
            "install": {"installType": "zip", "workingDir": "bin", "args": ["--x", ""],
                        "executable": "bin/tool.exe"},
            "launch": {"type": "python", "entry": "main.py"},
            "asset": {"name": "tool.zip", "sizeBytes": 1234, "sha256": "ABCdef",
                      "downloadUrl": "http://example.test/tool.zip", "source": "cdn"}
        }]
    })");
    CatalogApp expected;
    expected.id = " Tool-1 ";
    expected.name = "Tööl";
    expected.shortDescription = "Does things.";
    expected.latest.version = "1.2.0";
    expected.install.workingDir = "bin";
    // The arguments are held as raw JSON, and argsList() turns them into strings, which is why the
    // test looks at both forms.
    expected.install.args = Json::array({"--x", ""});
    expected.install.executable = "bin/tool.exe";
    expected.launch = CatalogLaunch{"python", "main.py"};
    // Filled by position, so changing the order of the members in CatalogAsset changes what this
    // line means.
    expected.asset =
        CatalogAsset{"tool.zip", "ABCdef", "http://example.test/tool.zip", 1234, std::nullopt};
    // Sent members such as category, tags, minRole and source have no counterpart in expected; the
    // equality holds only while CatalogApp does not compare them.
    EXPECT_EQ(catalog.apps, std::vector<CatalogApp>{expected});
    EXPECT_EQ(catalog.apps.at(0).install.argsList(), (std::vector<std::string>{"--x", ""}));
}

TEST(CatalogTest, AnEmptyApplicationTakesEveryDefault) {
    // An object without members and one whose members are null must decode alike.
    for (const std::string& app :
         {std::string("{}"), std::string(R"({"latest":null,"install":null,"launch":null,)"
                                         R"("asset":null,"id":null,"name":null})")}) {
        SCOPED_TRACE(app);
        const CatalogResponse catalog = read(R"({"apps":[)" + app + "]}");
        // Stops the test before the index below could reach past an empty list.
        ASSERT_EQ(catalog.apps.size(), 1u);
        // From here to the end of the loop body, read names this application and hides the helper
        // function.
        const CatalogApp& read = catalog.apps[0];
        // Defaults: "" texts, launch type "executable", no sha256, workingDir or executable.
        EXPECT_EQ(read, CatalogApp{});
        EXPECT_EQ(read.launch.type, "executable");
        EXPECT_EQ(read.asset.sha256, std::nullopt);
        EXPECT_TRUE(read.install.argsList().empty());
    }
}

// Three ways to have or lack the digest: present, left out next to another asset member, and null.
// The last two both give nullopt.
TEST(CatalogTest, TheManifestDigestIsOptional) {
    EXPECT_EQ(read(withApp(R"("asset":{"manifestSha256":"ab12"})")).apps.at(0).asset.manifestSha256,
              std::optional<std::string>("ab12"));
    // Catalogs of servers without file manifests read as before.
    EXPECT_EQ(read(withApp(R"("asset":{"sha256":"x"})")).apps.at(0).asset.manifestSha256,
              std::nullopt);
    EXPECT_EQ(read(withApp(R"("asset":{"manifestSha256":null})")).apps.at(0).asset.manifestSha256,
              std::nullopt);
}

TEST(CatalogTest, EmptySha256StaysEmptyText) {
    const CatalogResponse catalog = read(withApp(R"("asset":{"sha256":""})"));
    EXPECT_EQ(catalog.apps.at(0).asset.sha256, std::optional<std::string>(""));
}

// Neither sorted nor merged by id: both entries called b survive, in the order sent, so dealing
// with duplicates is left to whoever uses the list.
TEST(CatalogTest, ApplicationsKeepDocumentOrderAndDuplicates) {
    const CatalogResponse catalog =
        read(R"({"apps":[{"id":"b","name":"first"},{"id":"a"},{"id":"b","name":"second"}]})");
    ASSERT_EQ(catalog.apps.size(), 3u);
    EXPECT_EQ(catalog.apps[0].name, "first");
    EXPECT_EQ(catalog.apps[1].id, "a");
    EXPECT_EQ(catalog.apps[2].name, "second");
}

// The number 1 among the arguments is kept while decoding and throws only when that application's
// list is copied. One bad entry therefore does not take the rest of the catalog with it.
TEST(CatalogTest, NonStringArgumentsDecodeButFailWhenCopied) {
    const CatalogResponse catalog =
        read(R"({"apps":[{"id":"bad","install":{"args":["ok",1]}},{"id":"good"}]})");
    ASSERT_EQ(catalog.apps.size(), 2u);
    EXPECT_THROW(catalog.apps[0].install.argsList(), JsonTypeError);
    EXPECT_TRUE(catalog.apps[1].install.argsList().empty());
}

class CatalogAcceptsTest : public testing::TestWithParam<std::string> {};

TEST_P(CatalogAcceptsTest, Decodes) { EXPECT_NO_THROW(read(GetParam())); }

// A list's own type is checked, but not the types of its elements: tags and args may hold numbers,
// nulls and objects. 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this
// size must count as an integer.
INSTANTIATE_TEST_SUITE_P(
    Documents, CatalogAcceptsTest,
    testing::Values("{}", R"({"apps":null})", R"({"apps":[]})", R"({"schemaVersion":1})",
                    R"({"schemaVersion":null,"generatedAt":null,"user":null,"client":null})",
                    R"({"user":{},"client":{"platform":null}})",
                    // Keys that are not read are ignored, whatever their type.
                    R"({"extra":[1,{"x":null}],"user":{"id":5},"client":{"v":[]}})",
                    withApp(R"("unknown":1.5,"latest":{"extra":true},"asset":{"mirror":[]})"),
                    withApp(R"("tags":[1,{},null,"x"])"), withApp(R"("tags":[])"),
                    withApp(R"("asset":{"sizeBytes":0})"),
                    withApp(R"("asset":{"sizeBytes":9007199254740993})"),
                    withApp(R"("install":{"args":[1,null,{}]})")));

class CatalogRejectsTest : public testing::TestWithParam<std::string> {};

// Prints the document on a failure, because the generated test names are only numbers.
TEST_P(CatalogRejectsTest, FailsWithATypeError) {
    EXPECT_THROW(read(GetParam()), JsonTypeError) << GetParam();
}

// A number written as 1.0 or 1e3 is refused where an integer belongs, although its value is whole.
// Members with no place in the decoded application, such as category, minRole and generatedAt,
// still have their types checked, unlike unknown keys. Null is accepted for a member but not as an
// element of apps.
INSTANTIATE_TEST_SUITE_P(
    Documents, CatalogRejectsTest,
    testing::Values(
        // Top level and its members.
        "[]", R"("catalog")", R"({"apps":{}})", R"({"apps":"x"})", R"({"apps":[null]})",
        R"({"apps":[1]})", R"({"apps":["x"]})", R"({"apps":[{},[]]})", R"({"schemaVersion":"1"})",
        R"({"schemaVersion":1.5})", R"({"schemaVersion":1.0})", R"({"schemaVersion":1e3})",
        R"({"schemaVersion":true})", R"({"generatedAt":0})", R"({"user":[]})",
        R"({"user":{"role":1}})", R"({"client":"x"})", R"({"client":{"platform":2}})",
        // Application members.
        withApp(R"("id":1)"), withApp(R"("name":5)"), withApp(R"("shortDescription":{})"),
        withApp(R"("category":1)"), withApp(R"("minRole":false)"), withApp(R"("tags":"x")"),
        withApp(R"("tags":{})"), withApp(R"("latest":[])"), withApp(R"("latest":"1.0")"),
        withApp(R"("install":[])"), withApp(R"("launch":1)"), withApp(R"("asset":true)"),
        // Sub-records.
        withApp(R"("latest":{"version":1})"), withApp(R"("latest":{"publishedAt":[]})"),
        withApp(R"("install":{"installType":1})"), withApp(R"("install":{"workingDir":1})"),
        withApp(R"("install":{"args":"a b"})"), withApp(R"("install":{"args":{}})"),
        withApp(R"("install":{"executable":[]})"), withApp(R"("launch":{"type":1})"),
        withApp(R"("launch":{"entry":{}})"), withApp(R"("asset":{"name":1})"),
        withApp(R"("asset":{"sizeBytes":"3"})"), withApp(R"("asset":{"sizeBytes":1.0})"),
        withApp(R"("asset":{"sha256":5})"), withApp(R"("asset":{"downloadUrl":false})"),
        withApp(R"("asset":{"source":1})"), withApp(R"("asset":{"manifestSha256":7})")));
