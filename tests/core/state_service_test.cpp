/*
 * Checks how StateService keeps the launcher's state in two stores: a JSON document on disk, and
 * the login token in a credential store outside that document. Most tests write a document or a
 * token, call load, save, update or fallBackToGuest, and then look at the file's raw text and the
 * credential store themselves. Stores that throw stand in for a locked keyring. Several tests run
 * services on many threads over the same file, each with its own StateService, so the protection
 * they prove cannot come from one object. The time stamp functions are tested here too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "errors.h"
#include "net/api_defaults.h"
#include "services/state_service.h"
#include "support/path_text.h"
#include "support/temp_dir.h"

namespace {

// Gives each test an empty application data folder and a credential store in memory. The store is
// shared, so a test can plant a token, look at it, or hand it to a second service.
class StateServiceTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    // Takes its store from the member above, so credentials has to stay declared first.
    StateService service{credentials};

    std::string fileText() const {
        QFile file(QString::fromStdString(appData.stateFile()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
    // Writes the bytes as given, without going through the service, so broken documents can be
    // planted. The folder is made first because the service may not have run yet.
    void writeFile(const std::string& text) const {
        QDir().mkpath(QString::fromStdString(appData.baseDir()));
        QFile file(QString::fromStdString(appData.stateFile()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Without a name filter: those match through QRegularExpression, whose per-thread stack
    // crashes a plain std::thread at its end on Windows, and the readers below run on such.
    QStringList keptAside() const {
        QStringList names;
        for (const QString& name :
             QDir(QString::fromStdString(appData.baseDir())).entryList(QDir::Files, QDir::Name)) {
            // Matches the first copy, state.json.bad, and the numbered ones such as
            // state.json.bad.1.
            if (name.startsWith(QStringLiteral("state.json.bad"))) names << name;
        }
        return names;
    }
};

TEST_F(StateServiceTest, FoldersLiveUnderTheApplicationSupportFolder) {
    EXPECT_EQ(service.getLauncherBaseDir(), nativePath(appData.baseDir()));
    EXPECT_EQ(service.getDefaultInstallRootDir(), nativePath(appData.baseDir() + "/apps"));
    EXPECT_EQ(service.getDefaultDownloadsDir(), nativePath(appData.baseDir() + "/downloads"));
    EXPECT_EQ(service.getStateDirectory(), nativePath(appData.baseDir()));
    // A second service with the same store arrives at the same folder without being told of the
    // first.
    EXPECT_EQ(StateService(credentials).getStateDirectory(), service.getStateDirectory());
}

TEST_F(StateServiceTest, MissingFileCreatesAndSavesTheDefaultState) {
    // A token with no document beside it, as an old installation could leave.
    credentials->write("left-from-an-earlier-install");
    const AppState state = service.load();
    // The new document is a guest's: a credential left behind is not taken over.
    EXPECT_FALSE(state.auth.jwt);
    EXPECT_FALSE(credentials->read());
    EXPECT_EQ(state.settings.installRootDir, nativePath(appData.baseDir() + "/apps"));
    EXPECT_EQ(state.settings.downloadsDir, nativePath(appData.baseDir() + "/downloads"));
    EXPECT_EQ(state.settings.preferredPlatform, kPlatformId);
    EXPECT_EQ(state.settings.apiBaseUrl, kDefaultApiBaseUrl);
    EXPECT_EQ(state.auth.role, "Guest");
    EXPECT_TRUE(std::regex_match(state.session.startedAt,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    const Json written = Json::parse(fileText());
    EXPECT_EQ(written["schemaVersion"], 1);
    EXPECT_EQ(written["settings"]["preferredPlatform"], kPlatformId);
    // An exact text: a guest's auth section has the role and no key for a missing token.
    EXPECT_EQ(written["auth"].dump(), R"({"role":"Guest"})");
    // What load() returned must be what it wrote, down to the start time of the session; otherwise
    // the second load would differ.
    EXPECT_EQ(service.load(), state);
}

TEST_F(StateServiceTest, SavedTextHasTwoSpaceIndentAndNoFinalNewline) {
    service.save(AppState::fromJson(Json::object()));
    const std::string text = fileText();
    // The 22 characters are the brace, the line break, two spaces, the 15 of the quoted key, the
    // colon, a space and the 1.
    EXPECT_EQ(text.substr(0, 22), "{\n  \"schemaVersion\": 1");
    EXPECT_EQ(text.back(), '}');
}

// Content that is not a state document is kept aside and replaced by the default state.
TEST_F(StateServiceTest, UnreadableDocumentsAreKeptAsideAndReplaced) {
    // Different ways to be no state document: empty text, valid JSON that is not an object, a
    // field of the wrong type at the top or deeper down, and text that does not parse.
    const char* documents[] = {
        "", "[]", "null", "{\"schemaVersion\": \"1\"}", "{not json", "{\"auth\": {\"role\": 42}}"};
    int round = 0;
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        writeFile(document);
        credentials->write("token-of-the-lost-document");
        // Each round uses a new service, so nothing remembered from the round before can hide a
        // fault in reading the file.
        const AppState state = StateService(credentials).load();
        EXPECT_EQ(state.settings.preferredPlatform, kPlatformId);
        // Replacing the document logs the user out.
        EXPECT_FALSE(state.auth.jwt);
        EXPECT_FALSE(credentials->read());
        EXPECT_EQ(Json::parse(fileText())["schemaVersion"], 1);
        ++round;
        const QStringList aside = keptAside();
        // One more copy per round: a count that stands still would mean that an earlier copy was
        // overwritten.
        ASSERT_EQ(aside.size(), round);
        // earlier copies are kept, the newest holds this round's content
        const QString newest = round == 1 ? QStringLiteral("state.json.bad")
                                          : QStringLiteral("state.json.bad.%1").arg(round - 1);
        EXPECT_TRUE(aside.contains(newest));
        QFile kept(QString::fromStdString(appData.baseDir()) + "/" + newest);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll().toStdString(), document);
    }
}

// The copy's name reads as free but cannot be taken (a link into a folder that does not
// exist), so the document cannot be moved aside: it must stay exactly as it was, with the
// token, and the load must say why.
TEST_F(StateServiceTest, AnUnreadableDocumentThatCannotBeKeptAsideIsLeftUntouched) {
    const std::string document = R"({"auth": {"role": 42}, "installedApps": {"mine": {}}})";
    writeFile(document);
    // The link goes into the base folder, which exists only because writeFile() has just made it.
    std::filesystem::create_symlink(appData.baseDir() + "/missing/state.json.bad",
                                    appData.baseDir() + "/state.json.bad");
    credentials->write("token-of-the-user");

    std::string message;
    try {
        service.load();
        ADD_FAILURE() << "the load replaced the document";
    } catch (const FileSystemError& error) {
        message = error.what();
    }
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The system's own reason follows the colon and is left open, since its wording varies.
    EXPECT_EQ(message.rfind("Cannot move the unreadable " + appData.stateFile() + " aside to " +
                                appData.stateFile() + ".bad: ",
                            0),
              0u)
        << message;
    EXPECT_EQ(fileText(), document);
    // An update has to load first, so it fails the same way, before its change could overwrite the
    // document.
    EXPECT_THROW(service.update([](const AppState& state) { return state; }), FileSystemError);
    EXPECT_EQ(fileText(), document);
    EXPECT_EQ(credentials->read(), "token-of-the-user");
    EXPECT_TRUE(std::filesystem::is_symlink(appData.baseDir() + "/state.json.bad"));
}

// An object without keys is a valid document, unlike the ones set aside above. Its gaps are filled
// with fixed defaults: the install folder is empty here, whereas a missing file gets real folders.
// Loading does not write the filled-in values back.
TEST_F(StateServiceTest, EmptyObjectReadsDefaultsAndLeavesTheFileAlone) {
    writeFile("{}");
    const AppState state = service.load();
    EXPECT_EQ(state.settings.preferredPlatform, "linux-x64");
    EXPECT_EQ(state.settings.installRootDir, "");
    EXPECT_EQ(fileText(), "{}");
}

TEST_F(StateServiceTest, InvalidUtf8FailsTheLoadAndLeavesTheFileUntouched) {
    // The bytes FF and FE do not occur in UTF-8, so the text fails before it can be judged as
    // JSON. This case throws and keeps no copy, unlike a document that can be decoded but is not a
    // state.
    writeFile("{\"auth\": {\"role\": \"\xff\xfe\"}}");
    EXPECT_THROW(service.load(), DecodingError);
    EXPECT_EQ(fileText(), "{\"auth\": {\"role\": \"\xff\xfe\"}}");
    EXPECT_TRUE(keptAside().isEmpty());
}

TEST_F(StateServiceTest, SessionIdsAreNeverWrittenAndTheCallersStateKeepsThem) {
    AppState state = service.load();
    // The ids belong to the running session: save() leaves them out of the file but must not clear
    // them in the state it was given.
    state.session.updatedAppIds = {"demo"};
    service.save(state);
    EXPECT_EQ(state.session.updatedAppIds, std::vector<std::string>{"demo"});
    const AppState loaded = service.load();
    EXPECT_TRUE(loaded.session.updatedAppIds.empty());
    // Only the ids are dropped; the rest of the session section survives the round trip.
    EXPECT_EQ(loaded.session.startedAt, state.session.startedAt);
}

// The token moves on the first save, not on the load: after load() the state has it while the
// credential store is still empty. The save then takes it out of the file and puts it in the
// store, from where the next load reads it.
TEST_F(StateServiceTest, TokenFromAnOlderFileMovesToTheCredentialStore) {
    writeFile(R"({"auth": {"jwt": "legacy-token", "role": "Dev"}})");
    AppState state = service.load();
    EXPECT_EQ(state.auth.jwt, "legacy-token");
    EXPECT_FALSE(credentials->read());

    service.save(state);
    EXPECT_EQ(fileText().find("jwt"), std::string::npos);
    EXPECT_EQ(fileText().find("legacy-token"), std::string::npos);
    EXPECT_EQ(credentials->read(), "legacy-token");
    EXPECT_EQ(service.load().auth.jwt, "legacy-token");

    // Saving a guest also removes the stored token; otherwise the next load would log the user in
    // again.
    service.save(state.copyWith(std::nullopt, StateAuth::guest()));
    EXPECT_FALSE(credentials->read());
    EXPECT_FALSE(service.load().auth.jwt);
}

// Fails on every call, for the case where the store cannot be reached at all.
class UnavailableCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read() override { throw std::runtime_error("store locked"); }
    void write(const std::string&) override { throw std::runtime_error("store locked"); }
    void remove() override { throw std::runtime_error("store locked"); }
};

TEST_F(StateServiceTest, UnavailableCredentialStoreFailsTheSaveAndWritesNothing) {
    // Written through the working store, so there is a document to compare with after the failed
    // save.
    service.save(AppState::fromJson(Json::object()));
    const std::string before = fileText();
    StateService locked(std::make_shared<UnavailableCredentialStore>());
    AppState state = AppState::fromJson(Json::object());
    state.auth.jwt = "tok";
    state.auth.role = "Dev";
    // The store has to be written before the document. In the other order the file would already
    // say "Dev" while its token was lost.
    EXPECT_THROW(locked.save(state), std::runtime_error);
    EXPECT_EQ(fileText(), before);
}

TEST_F(StateServiceTest, SaveRecreatesADeletedBaseFolder) {
    // Makes the folder and the file, so that there is something to delete; the service must not
    // rely on having made the folder once.
    service.load();
    QDir(QString::fromStdString(appData.baseDir())).removeRecursively();
    service.save(AppState::fromJson(Json::object()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(appData.stateFile())));
}

// Savers and loaders on many threads: every load sees one whole document.
TEST_F(StateServiceTest, ConcurrentSavesAndLoadsAlwaysSeeAWholeDocument) {
    // Puts a whole default document in place, so the loaders begin with a file that has no apps.
    service.load();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // Each turn starts one saver and one loader, eight threads in all.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            StateService own(credentials);
            // A flag carries the result out of the threads, and one failure ends all the loops
            // early.
            for (int i = 0; i < 50 && !failed; ++i) {
                AppState state = AppState::fromJson(Json::object());
                state.settings = state.settings.copyWith("https://saver" + std::to_string(t));
                // big enough that a torn write would show
                for (int n = 0; n < 40; ++n) {
                    state.installedApps =
                        state.installedApps.with("app" + std::to_string(n), InstalledAppEntry{});
                }
                own.save(state);
            }
        });
        threads.emplace_back([&] {
            StateService own(credentials);
            for (int i = 0; i < 50 && !failed; ++i) {
                const AppState state = own.load();
                // Only two sizes are right: 0 from the document made at the start and 40 from any
                // saver. Another number would mean that a load saw part of a save.
                if (!state.installedApps.empty() && state.installedApps.size() != 40) failed = true;
                // A load that met half a document would set it aside, so any such copy is a
                // failure even when the returned state looks right.
                if (!keptAside().isEmpty()) failed = true;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(keptAside().isEmpty());
}

// Load-change-save as one unit: no increment is lost between threads.
TEST_F(StateServiceTest, UpdatesFromManyThreadsAreNotLost) {
    service.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            StateService own(credentials);
            for (int i = 0; i < 10; ++i) {
                // The function must build on the state it is given, which is the one loaded within
                // this update. Using a state loaded earlier would undo what other threads have
                // saved since.
                own.update([&](const AppState& state) {
                    // Thread and round make each id unique, from "0-0" to "3-9". Four threads with
                    // ten updates give 40 entries, and each lost update would leave one fewer.
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    return state.copyWith(std::nullopt, std::nullopt,
                                          state.installedApps.with(id, InstalledAppEntry{}));
                });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(service.load().installedApps.size(), 40u);
}

TEST_F(StateServiceTest, FirstStartFromManyThreadsLeavesOneWholeDefaultDocument) {
    std::vector<std::thread> threads;
    // No document exists yet, so all five may find it missing at once. The losers must not damage
    // the winner's file or set it aside as unreadable.
    for (int t = 0; t < 5; ++t) threads.emplace_back([&] { StateService(credentials).load(); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_NO_THROW(AppState::fromJson(Json::parse(fileText())));
    EXPECT_TRUE(keptAside().isEmpty());
}

// The fall-back to guest after a refused token drops only that token: a login made since the
// refused request is kept, and nothing is written.
TEST_F(StateServiceTest, FallingBackToGuestDropsOnlyTheRefusedToken) {
    AppState state = service.load();
    state.auth.jwt = "refused";
    state.auth.role = "Developer";
    service.save(state);
    // True means that the state was changed: the refused token was still the current one, so both
    // the auth section and the stored token go.
    EXPECT_TRUE(service.fallBackToGuest("refused"));
    EXPECT_EQ(service.load().auth, StateAuth::guest());
    EXPECT_FALSE(credentials->read());

    // The local state still has the role Developer; only the token changes, as after a new login.
    state.auth.jwt = "logged-in-since";
    service.save(state);
    const std::string before = fileText();
    // The token given is no longer the current one, so the call answers false and leaves the login
    // and the file as they are.
    EXPECT_FALSE(service.fallBackToGuest("refused"));
    EXPECT_EQ(service.load().auth.jwt, "logged-in-since");
    EXPECT_EQ(service.load().auth.role, "Developer");
    EXPECT_EQ(credentials->read(), "logged-in-since");
    EXPECT_EQ(fileText(), before);
}

TEST(NowIso, HasTheTimestampShape) {
    EXPECT_TRUE(std::regex_match(nowIso(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

// Sets the process time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    // An empty TZ and a missing one read the same through qgetenv, so a flag records whether it
    // was set at all.
    explicit ScopedTimeZone(const char* zone)
        : _previous(qgetenv("TZ")), _hadPrevious(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps the zone it worked out earlier; tzset() makes it read the variable
        // again.
        tzset();
    }
    ~ScopedTimeZone() {
        // A variable that was not set is removed again, because an empty TZ is not the same as
        // none.
        if (_hadPrevious) {
            qputenv("TZ", _previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray _previous;
    bool _hadPrevious;
};

// In this notation the sign counts from local time to UTC, so "XYZ-14" is 14 hours ahead. The last
// second of 1999 in UTC is 13:59:59 on 1 January 2000 there, so a stamp made from local fields
// would differ in hour, day and year.
TEST(NowIso, WritesTheMomentInUtcWithTheFractionDropped) {
    using namespace std::chrono;
    // Far from UTC, so that local fields would give another hour and day.
    const ScopedTimeZone zone("XYZ-14");
    struct Case {
        system_clock::time_point moment;
        const char* expected;
    };
    // The fractions of 999 and 500 ms would move the second on if they were rounded; 23:59:59
    // would even become a new year. The other cases are a leap day and the zero of the clock.
    for (const Case& c : {
             Case{sys_days{2024y / March / 5} + 7h + 8min + 9s + 999ms, "2024-03-05T07:08:09Z"},
             Case{sys_days{1999y / December / 31} + 23h + 59min + 59s + 500ms,
                  "1999-12-31T23:59:59Z"},
             Case{sys_days{2024y / February / 29} + 12h, "2024-02-29T12:00:00Z"},
             Case{system_clock::time_point{}, "1970-01-01T00:00:00Z"},
         }) {
        EXPECT_EQ(isoTimestamp(c.moment), c.expected);
    }
}

}  // namespace

namespace {

// Reading is more forgiving than saving: a store that throws costs the token for this load, while
// the role from the document is kept.
TEST_F(StateServiceTest, UnreachableCredentialStoreOnLoadMeansNoToken) {
    writeFile(R"({"auth": {"role": "Dev"}})");
    const AppState state = StateService(std::make_shared<UnavailableCredentialStore>()).load();
    EXPECT_FALSE(state.auth.jwt);
    EXPECT_EQ(state.auth.role, "Dev");
}

}  // namespace

namespace {

// A keyring that holds a token but cannot be read right now (locked, or too slow).
class UnreadableCredentialStore : public MemoryCredentialStore {
public:
    // Only read() fails. write() and remove() still work on the memory below, so a test can see
    // what a save did to the stored token.
    std::optional<std::string> read() override { throw std::runtime_error("keyring locked"); }
};

// One change to the auth section and what the credential store must hold afterwards; no value
// means that the token has been removed.
struct AuthChange {
    const char* name;
    StateAuth auth;
    std::optional<std::string> credentialAfter;
};

StateAuth loggedIn(const std::string& token) {
    StateAuth auth;
    auth.jwt = token;
    auth.role = "Developer";
    return auth;
}

// Serves both plain and parameterised tests. GetParam() may be called only from the TEST_P ones,
// since a TEST_F has no parameter.
class UnreadableTokenTest : public StateServiceTest,
                            public ::testing::WithParamInterface<AuthChange> {
protected:
    // Kept under its own type and not as a CredentialStore, so that the tests can call the base
    // class's read().
    std::shared_ptr<UnreadableCredentialStore> keyring =
        std::make_shared<UnreadableCredentialStore>();
    StateService locked{keyring};

    void SetUp() override {
        // The document says Developer and has no token, while the keyring has one that cannot be
        // read: the state looks like a login whose token is missing.
        writeFile(R"({"auth": {"role": "Developer"}})");
        keyring->write("stored-token");
    }
};

TEST_F(UnreadableTokenTest, SavesThatKeepTheAuthSectionLeaveTheStoredTokenAlone) {
    const AppState state = locked.load();
    // The state has no token although one is stored. Taking this for a logout on the next save
    // would delete the user's login.
    EXPECT_FALSE(state.auth.jwt);
    EXPECT_EQ(state.auth.role, "Developer");

    InstalledAppEntry entry;
    entry.version = "1";
    // The auth section is passed on unchanged, so the save must not touch the store. The update
    // below loads again, meets the same failure, and must keep the token too.
    locked.save(state.copyWith(std::nullopt, std::nullopt, state.installedApps.with("a", entry)));
    locked.update([](const AppState& current) {
        return current.copyWith(current.settings.copyWith("https://elsewhere.example"));
    });

    // The qualified call goes past the override that throws and reads what is really stored.
    EXPECT_EQ(keyring->MemoryCredentialStore::read(), "stored-token");
    // The mark is the state's own: the document is written as always.
    AppState expected = state.copyWith(state.settings.copyWith("https://elsewhere.example"),
                                       std::nullopt, state.installedApps.with("a", entry));
    // The loaded state carries this mark because its token could not be read. Clearing it gives
    // the text of an ordinary state, which the file has to match in full.
    expected.auth.tokenUnknown = false;
    EXPECT_EQ(fileText(), expected.toJson().dump(2, ' ', false));
}

TEST_P(UnreadableTokenTest, ANewAuthSectionSetsTheStoredToken) {
    const AppState state = locked.load();
    // Here the auth section is replaced, so the save has to act on the store even though the old
    // token could not be read: a login overwrites it and a guest removes it.
    locked.save(state.copyWith(std::nullopt, GetParam().auth));
    EXPECT_EQ(keyring->MemoryCredentialStore::read(), GetParam().credentialAfter);
}

// The last argument turns each case's name into the end of the test's name, so the names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    LoginLogoutAndGuest, UnreadableTokenTest,
    ::testing::Values(AuthChange{"Login", loggedIn("new-token"), "new-token"},
                      AuthChange{"LogoutOrFallBackToGuest", StateAuth::guest(), std::nullopt}),
    [](const ::testing::TestParamInfo<AuthChange>& info) { return info.param.name; });

}  // namespace
