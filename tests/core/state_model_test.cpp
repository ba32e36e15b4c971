/*
 * Checks how AppState is built from a JSON document and turned back into one, without files or
 * services. Reading fills in defaults for absent or null members, rejects a wrong type by failing
 * the whole document and drops members it does not know. Writing has a fixed key order, leaves out
 * some unset members and leaves out the token. Changes are made by with and copyWith, which return
 * new values, so several tests look at the original again afterwards. Two helpers carry most
 * tests: one parses text into a state, the other gives the reference text of a state.
 */
#include <gtest/gtest.h>

#include "errors.h"
#include "models/state_model.h"

namespace {

// Text that is not JSON fails in the parser, before fromJson runs, so a JsonTypeError from here
// means valid JSON of the wrong shape.
AppState read(const std::string& text) { return AppState::fromJson(Json::parse(text)); }

// The last argument turns ASCII escaping off, so other characters stay as UTF-8. This is the form
// that toText has to match byte for byte.
std::string written(const AppState& state) { return state.toJson().dump(2, ' ', false); }

TEST(StateModel, EmptyObjectReadsDefaultsAndWritesTheMinimalDocument) {
    const AppState state = read("{}");
    EXPECT_EQ(state.schemaVersion, 1);
    EXPECT_EQ(state.settings.installRootDir, "");
    EXPECT_EQ(state.settings.downloadsDir, "");
    EXPECT_EQ(state.settings.preferredPlatform, "linux-x64");
    EXPECT_EQ(state.settings.apiBaseUrl, "");
    EXPECT_EQ(state.auth.role, "Guest");
    EXPECT_FALSE(state.auth.jwt);
    EXPECT_FALSE(state.auth.expiresAt);
    EXPECT_TRUE(state.installedApps.empty());
    EXPECT_EQ(state.session.startedAt, "");
    EXPECT_TRUE(state.session.updatedAppIds.empty());
    EXPECT_TRUE(state.downloads.active.empty());
    EXPECT_TRUE(state.downloads.history.empty());

    // Empty sections and lists are written out, while apiBaseUrl and expiresAt are left out when
    // unset. The full text also pins the order of the keys.
    EXPECT_EQ(written(state), R"({
  "schemaVersion": 1,
  "settings": {
    "installRootDir": "",
    "downloadsDir": "",
    "preferredPlatform": "linux-x64"
  },
  "auth": {
    "role": "Guest"
  },
  "installedApps": {},
  "session": {
    "startedAt": "",
    "updatedAppIds": []
  },
  "downloads": {
    "active": [],
    "history": []
  }
})");
}

// Null counts as absent for sections and their keys. It does not for an app entry or an active
// download, where the next test expects an error.
TEST(StateModel, NullSectionsAndKeysReadLikeMissingOnes) {
    EXPECT_EQ(read(R"({"settings": null, "auth": null, "installedApps": null, "session": null,
                      "downloads": null, "schemaVersion": null})"),
              read("{}"));
    EXPECT_EQ(read(R"({"settings": {"installRootDir": null, "preferredPlatform": null},
                      "auth": {"role": null, "expiresAt": null}})"),
              read("{}"));
}

// Each document has one value of the wrong type and must fail as a whole.
TEST(StateModel, WrongTypeAnywhereFailsTheWholeDocument) {
    // schemaVersion has to be written as an integer: 1.0 fails as well as 1.5, although its value
    // is whole. Among the rest are a null app entry, and errors deep inside an entry, which fail
    // the document as much as one at the top.
    const char* documents[] = {
        R"({"schemaVersion": "1"})",
        R"({"schemaVersion": 1.0})",
        R"({"schemaVersion": 1.5})",
        R"({"schemaVersion": true})",
        R"({"settings": []})",
        R"({"settings": {"installRootDir": 3}})",
        R"({"settings": {"apiBaseUrl": false}})",
        R"({"auth": {"role": 42}})",
        R"({"auth": {"expiresAt": {}}})",
        R"({"installedApps": []})",
        R"({"installedApps": {"a": null}})",
        R"({"installedApps": {"a": "x"}})",
        R"({"installedApps": {"a": {"installed": "yes"}}})",
        R"({"installedApps": {"a": {"launch": "python"}}})",
        R"({"installedApps": {"a": {"launch": {"type": 1}}}})",
        R"({"installedApps": {"a": {"args": "x"}}})",
        R"({"installedApps": {"a": {"args": [1]}}})",
        R"({"installedApps": {"a": {"workingDir": 7}}})",
        R"({"session": {"updatedAppIds": {}}})",
        R"({"session": {"startedAt": 0}})",
        R"({"downloads": {"active": [null]}})",
        R"({"downloads": {"history": [1]}})",
        R"({"downloads": {"active": {}}})",
    };
    for (const char* document : documents) {
        // The document is added to the message because one line checks the whole list.
        EXPECT_THROW(read(document), JsonTypeError) << document;
    }
    EXPECT_THROW(AppState::fromJson(Json::parse("[]")), JsonTypeError);
}

TEST(StateModel, TypeErrorNamesExpectedAndActualType) {
    // The message is what matters here, so the error is caught and read instead of merely
    // expected.
    try {
        read(R"({"auth": {"role": 42}})");
        FAIL() << "no error";
    } catch (const JsonTypeError& error) {
        const std::string text = error.what();
        // The key, the expected type and the found type must all be named: role, string and number
        // for the value 42.
        EXPECT_NE(text.find("role"), std::string::npos) << text;
        EXPECT_NE(text.find("string"), std::string::npos) << text;
        EXPECT_NE(text.find("number"), std::string::npos) << text;
    }
}

// The token is the exception to the strict types: 42 reads as no token and the rest of the section
// is still used, whereas 42 as the role would fail the document.
TEST(StateModel, TokenOfAnotherTypeReadsAsAbsent) {
    const AppState state = read(R"({"auth": {"jwt": 42, "role": "Admin"}})");
    EXPECT_FALSE(state.auth.jwt);
    EXPECT_EQ(state.auth.role, "Admin");
    EXPECT_EQ(read(R"({"auth": {"jwt": "t0k"}})").auth.jwt, "t0k");
}

TEST(StateModel, TokenIsNeverWritten) {
    AppState state = read(R"({"auth": {"jwt": "secret", "role": "Dev", "expiresAt": "2030"}})");
    // The token was read and is in memory, yet the written section holds the role and the expiry
    // alone. Keeping the token is left to the credential store.
    EXPECT_EQ(state.toJson()["auth"].dump(), R"({"role":"Dev","expiresAt":"2030"})");
}

TEST(StateModel, SchemaVersionIsCarried) {
    // The number is neither checked against a known version nor replaced: 7 goes in and 7 comes
    // out.
    EXPECT_EQ(read(R"({"schemaVersion": 7})").toJson()["schemaVersion"], 7);
}

TEST(StateModel, EntryDefaultsAndWrittenForm) {
    // An entry's mere presence means the app is installed, so an empty object reads with installed
    // set to true.
    const AppState state = read(R"({"installedApps": {"demo": {}}})");
    const InstalledAppEntry* entry = state.installedApps.find("demo");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->installed);
    EXPECT_FALSE(entry->updatedThisSession);
    EXPECT_EQ(entry->launch.type, "executable");
    EXPECT_EQ(entry->launch.entry, "");
    // An absent workingDir is written as null, while executable and lastLaunchAt are left out when
    // they are not set.
    EXPECT_EQ(entry->toJson().dump(),
              R"({"installed":true,"version":"","installDir":"","platform":"",)"
              R"("launch":{"type":"executable","entry":""},"workingDir":null,"args":[],)"
              R"("installedAt":"","updatedThisSession":false})");
}

// The launch type decides whether executable is written. For python the value is read and then
// lost at the next save, so a load followed by a save does not always give the same document back.
TEST(StateModel, ExecutableIsWrittenOnlyForExecutableLaunches) {
    const AppState state = read(R"({"installedApps": {
        "py": {"launch": {"type": "python", "entry": "main.py"}, "executable": "x.exe"},
        "exe": {"launch": {"type": "executable"}, "executable": "x.exe", "lastLaunchAt": "t"}}})");
    EXPECT_EQ(state.installedApps.find("py")->executable, "x.exe");  // kept in memory
    const Json out = state.toJson()["installedApps"];
    EXPECT_FALSE(out["py"].contains("executable"));
    EXPECT_EQ(out["exe"]["executable"], "x.exe");
    EXPECT_EQ(out["exe"]["lastLaunchAt"], "t");
    // executable and lastLaunchAt come last, in that order
    EXPECT_EQ(std::prev(out["exe"].end()).key(), "lastLaunchAt");
}

TEST(StateModel, UnknownMembersDropButDownloadObjectsStayWhole) {
    const AppState state = read(R"({"extra": 1, "settings": {"x": 2},
        "installedApps": {"a": {"zzz": true}},
        "downloads": {"active": [{"b": 1, "a": {"deep": [1, 2]}}], "history": [{}]}})");
    const std::string text = written(state);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    // The quotes are needed: a bare x would be found in linux-x64, the default platform.
    EXPECT_EQ(text.find("\"x\""), std::string::npos);
    EXPECT_EQ(text.find("zzz"), std::string::npos);
    // The members keep their order, b before a, so the objects are not sorted on the way.
    EXPECT_EQ(state.toJson()["downloads"].dump(),
              R"({"active":[{"b":1,"a":{"deep":[1,2]}}],"history":[{}]})");
}

TEST(StateModel, InstalledAppsKeepTheirOrderAndNewIdsGoLast) {
    AppState state = read(R"({"installedApps": {"zeta": {}, "alpha": {}, "mid": {}}})");
    InstalledAppEntry changed;
    changed.version = "2";
    // Each call returns a new collection. Replacing alpha leaves it in second place, and new,
    // which has no place yet, goes to the end.
    InstalledApps changedApps = state.installedApps.with("alpha", changed).with("new", {});
    std::vector<std::string> ids;
    for (const auto& [id, entry] : changedApps.items()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zeta", "alpha", "mid", "new"}));
    EXPECT_EQ(changedApps.find("alpha")->version, "2");

    std::vector<std::string> written;
    // The state itself still has its three ids, so with did not change it. The JSON is kept in a
    // variable because both iterators must come from the same object.
    const Json apps = state.toJson()["installedApps"];
    for (auto it = apps.begin(); it != apps.end(); ++it) written.push_back(it.key());
    EXPECT_EQ(written, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(StateModel, EmptyApiBaseUrlIsNotWrittenAndReadsBackEmpty) {
    AppState state = read("{}");
    state.settings = state.settings.copyWith("https://x.example");
    EXPECT_EQ(state.toJson()["settings"]["apiBaseUrl"], "https://x.example");
    // An empty string is a given value and clears the address; it does not mean that the old one
    // is kept.
    state.settings = state.settings.copyWith("");
    EXPECT_FALSE(state.toJson()["settings"].contains("apiBaseUrl"));
    // The key is absent from the text, and an absent key reads as empty, so the round trip closes.
    EXPECT_EQ(read(state.toJson().dump()).settings.apiBaseUrl, "");
}

TEST(StateModel, NonAsciiTextIsWrittenAsUtf8) {
    // In a raw string the escapes reach the JSON parser, which decodes them.
    AppState state = read(R"({"auth": {"role": "Entwickler \u00fc \u4e2d"}})");
    // These are the UTF-8 bytes of the two characters: U+00FC is C3 BC and U+4E2D is E4 B8 AD.
    // Written escapes would not match.
    EXPECT_NE(written(state).find("Entwickler \xC3\xBC \xE4\xB8\xAD"), std::string::npos);
}

TEST(StateModel, TextIsTheDocumentWrittenWithAnIndentOfTwo) {
    // The large document gathers what two writers could treat differently: quotes, backslashes and
    // control characters in a key, empty strings, empty lists and objects at several depths, null,
    // a fraction, and an executable that has to be dropped.
    const char* documents[] = {
        "{}",
        R"({"schemaVersion": 7, "settings": {"installRootDir": "/r", "apiBaseUrl": "https://x"},
            "auth": {"role": "Dev", "expiresAt": "2030"},
            "installedApps": {
                "exe": {"launch": {"type": "executable", "entry": "a.exe"}, "executable": "b.exe",
                        "workingDir": "bin", "args": ["-x", ""], "lastLaunchAt": "t",
                        "installed": false, "updatedThisSession": true},
                "py": {"launch": {"type": "python"}, "executable": "dropped.exe"},
                "\u00fcber \"quoted\" \\ \t\u0001": {"version": "\u4e2d\n", "args": ["\u00e9"]},
                "empty": {}},
            "session": {"startedAt": "s", "updatedAppIds": ["a", "b"]},
            "downloads": {"active": [{"b": 1, "a": {"deep": [1, 2, {}], "e": []}}],
                          "history": [{}, {"x": null, "y": 1.5, "z": "\u00fc"}]}})",
    };
    for (const char* document : documents) {
        const AppState state = read(document);
        EXPECT_EQ(state.toText(), written(state)) << document;
    }
}

TEST(StateModel, CopyWithReplacesOnlyTheGivenSections) {
    const AppState state = read(R"({"schemaVersion": 3, "auth": {"role": "Dev"},
        "settings": {"installRootDir": "/r"}, "downloads": {"active": [{"a": 1}]}})");
    // The arguments stand for settings, auth and installed apps in that order. nullopt, or leaving
    // an argument off, keeps that section, and members without an argument here, such as
    // schemaVersion and the downloads, are carried over.
    const AppState copy = state.copyWith(std::nullopt, StateAuth::guest());
    EXPECT_EQ(copy.auth.role, "Guest");
    EXPECT_EQ(copy.settings.installRootDir, "/r");
    EXPECT_EQ(copy.schemaVersion, 3);
    EXPECT_EQ(copy.downloads, state.downloads);
    EXPECT_EQ(state.auth.role, "Dev");
}

}  // namespace
