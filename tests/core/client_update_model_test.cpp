/*
 * Checks how ClientUpdateInfo::fromJson turns an update document into a record: five values are
 * kept, missing or null keys fall back to defaults, and a known key of a wrong type makes the
 * whole document fail with JsonTypeError. Each test parses or builds its own document, so they can
 * run in any order.
 */
#include "models/client_update_model.h"

#include <gtest/gtest.h>

#include "errors.h"

using Json = nlohmann::ordered_json;

// The document also carries publishedAt, releaseNotes and an unknown key, which must not disturb
// the five compared values.
TEST(ClientUpdateInfoTest, ReadsAllFiveFields) {
    const auto info = ClientUpdateInfo::fromJson(Json::parse(R"({
        "latestVersion": "1.4.0+12",
        "downloadUrl": "https://cdn.example/l.zip",
        "sha256Url": "https://cdn.example/l.zip.sha256",
        "proxyDownloadUrl": "https://api.example/p.zip",
        "proxySha256Url": "https://api.example/p.zip.sha256",
        "publishedAt": "2024-05-01T10:00:00Z",
        "releaseNotes": "Fixes",
        "somethingElse": [1, 2, {"x": true}]
    })"));
    EXPECT_EQ(info.latestVersion, "1.4.0+12");
    EXPECT_EQ(info.downloadUrl, "https://cdn.example/l.zip");
    EXPECT_EQ(info.sha256Url, "https://cdn.example/l.zip.sha256");
    EXPECT_EQ(info.proxyDownloadUrl, "https://api.example/p.zip");
    EXPECT_EQ(info.proxySha256Url, "https://api.example/p.zip.sha256");
}

TEST(ClientUpdateInfoTest, MissingAndNullKeysTakeDefaults) {
    // The defaults differ: the two direct URLs become nullopt, while the two proxy URLs become "".
    for (const char* text : {R"({"latestVersion": "1.3.0"})",
                             R"({"latestVersion": "1.3.0", "downloadUrl": null,
                                 "sha256Url": null, "proxyDownloadUrl": null,
                                 "proxySha256Url": null, "publishedAt": null,
                                 "releaseNotes": null})"}) {
        SCOPED_TRACE(text);
        const auto info = ClientUpdateInfo::fromJson(Json::parse(text));
        EXPECT_EQ(info.latestVersion, "1.3.0");
        EXPECT_FALSE(info.downloadUrl.has_value());
        EXPECT_FALSE(info.sha256Url.has_value());
        EXPECT_EQ(info.proxyDownloadUrl, "");
        EXPECT_EQ(info.proxySha256Url, "");
    }
    EXPECT_EQ(ClientUpdateInfo::fromJson(Json::object()), ClientUpdateInfo{});
}

TEST(ClientUpdateInfoTest, AnyKnownKeyOfAnotherTypeRefusesTheDocument) {
    const char* keys[] = {"latestVersion",  "downloadUrl", "sha256Url",   "proxyDownloadUrl",
                          "proxySha256Url", "publishedAt", "releaseNotes"};
    // Null is left out on purpose: the test above shows that it counts as a missing key.
    const Json wrongValues[] = {2, 1.5, true, Json::array({"a"}), Json::object({{"a", "b"}})};
    for (const char* key : keys) {
        for (const Json& value : wrongValues) {
            SCOPED_TRACE(std::string(key) + " = " + value.dump());
            // Starting from a document that decodes leaves the replaced key as the one possible
            // cause of the error. When the key is latestVersion, the assignment overwrites the
            // good value.
            Json document = {{"latestVersion", "1.0.0"}};
            document[key] = value;
            EXPECT_THROW(ClientUpdateInfo::fromJson(document), JsonTypeError);
        }
    }
}

TEST(ClientUpdateInfoTest, ADocumentThatIsNoObjectIsRefused) {
    for (const Json& document : {Json::array(), Json("1.0.0"), Json(3)}) {
        EXPECT_THROW(ClientUpdateInfo::fromJson(document), JsonTypeError) << document.dump();
    }
}
