// Faults injected into a real launcher process with strace: a kill at each file system call of
// an update, and a failed flush of the state file. The next start must leave exactly one whole
// version of the application, and a state that describes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "common/archive_file_manifest.h"
#include "common/sha256.h"
#include "models/catalog.h"
#include "services/flow_recovery.h"
#include "services/install_service.h"
#include "services/rollback_service.h"
#include "services/state_service.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/traced_process.h"

namespace {

using Tree = std::map<std::string, std::string>;

// Two minutes, passed explicitly because QProcess::waitForFinished gives up after 30 seconds by
// default.
constexpr int kGenerousMs = 120 * 1000;
// Every call that changes the file system, or flushes it.
constexpr const char* kFileSystemCalls[] = {"rename",    "renameat", "renameat2", "unlink",
                                            "unlinkat",  "rmdir",    "mkdir",     "mkdirat",
                                            "fdatasync", "fsync"};

// exitCode stays -1 for a run that was killed, so it can't be mistaken for a real exit status.
struct ProbeRun {
    bool killed = false;
    int exitCode = -1;
    std::string errors;
};

// launcher_probe under strace with the given injection.
ProbeRun runUnderStrace(const std::string& trace, const std::string& inject,
                        const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral("strace"));
    // The trace goes to /dev/null and -qq silences strace's own notices, which leaves the probe's
    // messages alone on standard error for exact comparison. With -f the injection also reaches
    // threads and child processes.
    process.setArguments(QStringList{"-f", "-qq", "-o", "/dev/null", "-e",
                                     QString::fromStdString("trace=" + trace), "-e",
                                     QString::fromStdString("inject=" + inject),
                                     QStringLiteral(LAUNCHER_PROBE)} +
                         arguments);
    process.setProcessEnvironment(environmentForTracing());
    process.start();
    EXPECT_TRUE(process.waitForFinished(kGenerousMs));
    ProbeRun run;
    run.errors = process.readAllStandardError().toStdString();
    // strace ends itself with the signal that ended the probe.
    run.killed = process.exitStatus() == QProcess::CrashExit || process.exitCode() == 128 + 9;
    run.exitCode = run.killed ? -1 : process.exitCode();
    return run;
}

// A file that can't be opened yields a marker text instead of an error, so a comparison fails with
// a readable value.
std::string fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
}

// Hidden entries are included, so a leftover dot file is noticed too. The list is sorted by name,
// which lets callers compare it with a fixed vector, and it is empty for a folder that does not
// exist.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        names.push_back(name.toStdString());
    }
    return names;
}

// A file both versions hold, larger than their changes: an update can go by the changes.
const std::string kSame = noise(8192);

class InjectedFaultsTest : public ::testing::Test {
protected:
    ScopedAppDataDir appData;
    StateService states{std::make_shared<MemoryCredentialStore>()};
    TestServer server;
    TempDir work;
    const std::map<std::string, Tree> versions = {
        {"1", {{"version.txt", "1"}, {"one/a.txt", "a"}, {"one/", ""}, {"same.bin", kSame}}},
        {"2", {{"version.txt", "2"}, {"two.txt", "b"}, {"three.txt", "c"}, {"same.bin", kSame}}},
    };

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
            // Skipping in SetUp also keeps the test body from running.
            GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
        }
        states.load();
    }

    std::string installRoot() const { return appData.baseDir() + "/apps"; }

    // The catalog entry of version `version` of the application "demo".
    // With `manifest`, its file manifest is served beside it and named in the catalog, so that
    // an update to it goes by the changes.
    Json servedVersion(const std::string& version, bool manifest = false) {
        const std::string name = "demo-" + version + ".zip";
        const std::string archive = work.file(name);
        {
            ArchiveBuilder builder(archive, ArchiveBuilder::Format::Zip);
            for (const auto& [path, content] : versions.at(version)) {
                if (path.back() == '/') {
                    builder.folder(path);
                } else {
                    builder.file(path, content);
                }
            }
        }
        server.on("GET", "/" + name, TestResponse::file(archive));
        Json app = {{"id", "demo"},
                    {"name", "Demo"},
                    {"latest", {{"version", version}}},
                    {"asset",
                     {{"name", name},
                      {"downloadUrl", server.url("/" + name)},
                      {"sha256", Sha256::ofFile(archive)}}}};
        if (manifest) {
            const std::string listing = ArchiveFileManifest::build(archive).toJson();
            server.on("GET", "/" + name + ".manifest.json", TestResponse::json(listing));
            Sha256 digest;
            digest.update(listing.data(), listing.size());
            app["asset"]["manifestSha256"] = digest.hexDigest();
        }
        return app;
    }
};

enum class Flow { Update, DeltaUpdate, Reinstall, Uninstall };

// The name becomes the last part of the test's name, so it has to be unique and made of characters
// GoogleTest accepts there.
struct KilledFlow {
    const char* name;
    Flow flow;
};

class KilledFlowTest : public InjectedFaultsTest, public ::testing::WithParamInterface<KilledFlow> {
protected:
    // The probe's arguments for the flow, from the state as it is (installing first where an
    // uninstall has nothing to remove).
    QStringList nextRun(const std::map<std::string, Json>& catalog) {
        const AppState state = states.load();
        const InstalledAppEntry* entry = state.installedApps.find("demo");
        const std::string other = entry->version == "1" ? "2" : "1";
        const QString otherApp = QString::fromStdString(catalog.at(other).dump());
        switch (GetParam().flow) {
            case Flow::Update:
            case Flow::DeltaUpdate:
                return {"update", otherApp};
            case Flow::Reinstall:
                return {"install", otherApp};
            case Flow::Uninstall:
                if (!entry->installed) {
                    InstallService(states, std::nullopt)
                        .installApp(CatalogApp::fromJson(catalog.at(other)));
                }
                return {"uninstall", "demo"};
        }
        return {};
    }
};

TEST_P(KilledFlowTest, NextStartLeavesOneWholeVersionThatTheStateNames) {
    const bool delta = GetParam().flow == Flow::DeltaUpdate;
    const std::map<std::string, Json> catalog = {{"1", servedVersion("1", delta)},
                                                 {"2", servedVersion("2", delta)}};
    InstallService(states, std::nullopt).installApp(CatalogApp::fromJson(catalog.at("1")));

    std::set<std::string> outcomes;
    // strace counts each call by its own name: the n-th rename, the n-th unlinkat, ...
    for (const char* call : kFileSystemCalls) {
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 500) << "the flow never ran to its end";
            const std::string at = std::string(call) + " " + std::to_string(n);
            const QStringList arguments = nextRun(catalog);
            const InstalledAppEntry before = *states.load().installedApps.find("demo");
            const ProbeRun run = runUnderStrace(
                call, std::string(call) + ":signal=KILL:when=" + std::to_string(n), arguments);
            if (!run.killed) {
                ASSERT_EQ(run.exitCode, 0) << run.errors;
                break;
            }

            // The next start.
            FlowRecovery::recoverAtStart(states);
            const AppState after = states.load();
            const InstalledAppEntry* entry = after.installedApps.find("demo");
            ASSERT_TRUE(entry) << "killed at " << at;
            if (entry->installed) {
                // An update keeps the version it replaced: whole, with its record, and another
                // version than the installed one; or nothing of it.
                std::vector<std::string> names = namesIn(installRoot());
                if (names ==
                    std::vector<std::string>{"demo", "demo.previous", "demo.previous.json"}) {
                    const auto kept = RollbackService::previousVersionOf(after, "demo");
                    ASSERT_TRUE(kept) << "killed at " << at;
                    ASSERT_NE(kept->entry.version, entry->version) << "killed at " << at;
                    ASSERT_EQ(folderTree(kept->folder), versions.at(kept->entry.version))
                        << "killed at " << at;
                    names = {"demo"};
                }
                ASSERT_EQ(names, std::vector<std::string>{"demo"}) << "killed at " << at;
                ASSERT_EQ(folderTree(installRoot() + "/demo"), versions.at(entry->version))
                    << "killed at " << at << ", the state names version " << entry->version;
            } else {
                ASSERT_EQ(namesIn(installRoot()), std::vector<std::string>{})
                    << "killed at " << at << ", the state names no installed version";
            }
            for (const std::string& name : namesIn(appData.baseDir())) {
                ASSERT_TRUE(name == "state.json" || name == "state.lock" || name == "flows.lock" ||
                            name == "apps" || name == "downloads" || name == "manifests")
                    << name << " left after a kill at " << at;
            }
            // The installed app's file list, whole, and nothing half-written beside it.
            for (const std::string& name : namesIn(appData.baseDir() + "/manifests")) {
                ASSERT_TRUE(name == "demo.json" || name == "demo.previous.json")
                    << name << " left after a kill at " << at;
            }
            const bool changed =
                entry->installed != before.installed || entry->version != before.version;
            outcomes.insert(changed ? "changed" : "kept");
        }
    }
    // Both sides of the state's save were hit.
    EXPECT_EQ(outcomes, (std::set<std::string>{"kept", "changed"}));
    // The updates by changes fetched their entries by Range.
    const auto requests = server.requests();
    EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                          [](const TestRequest& request) { return request.header("Range"); }),
              delta);
}

INSTANTIATE_TEST_SUITE_P(EveryFlow, KilledFlowTest,
                         ::testing::Values(KilledFlow{"Update", Flow::Update},
                                           KilledFlow{"DeltaUpdate", Flow::DeltaUpdate},
                                           KilledFlow{"Reinstall", Flow::Reinstall},
                                           KilledFlow{"Uninstall", Flow::Uninstall}),
                         [](const ::testing::TestParamInfo<KilledFlow>& info) {
                             return info.param.name;
                         });

// An update, or an install over an installed version, puts the unpacked files on the storage
// device before the state that names them is saved and before the old folder is deleted: seen
// in the order of a real launcher process's system calls.
struct FlushedFlow {
    // The name labels the test, while command is the first argument given to the probe.
    const char* name;
    const char* command;
};

// GoogleTest finds this function by argument-dependent lookup. Without it, the parameter would be
// printed as the raw bytes of its two pointers.
void PrintTo(const FlushedFlow& flow, std::ostream* out) { *out << flow.name; }

class FlushOrderTest : public InjectedFaultsTest,
                       public ::testing::WithParamInterface<FlushedFlow> {};

TEST_P(FlushOrderTest, TheNewFilesAreFlushedBeforeTheStateNamesThemAndTheOldFolderGoes) {
    InstallService(states, std::nullopt).installApp(CatalogApp::fromJson(servedVersion("1")));
    const TracedRun run = runTraced(
        LAUNCHER_PROBE, {GetParam().command, QString::fromStdString(servedVersion("2").dump())},
        "syncfs,rename,renameat,renameat2,openat,unlink,unlinkat,rmdir");
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const auto firstCall = [&](const std::function<bool(const std::string&)>& matches) {
        for (std::size_t i = 0; i < run.calls.size(); ++i) {
            if (matches(run.calls[i])) return i;
        }
        return run.calls.size();
    };
    const auto has = [](const std::string& call, const std::string& part) {
        return call.find(part) != std::string::npos;
    };
    const auto succeeded = [](const std::string& call) {
        return call.size() > 3 && call.compare(call.size() - 3, 3, "= 0") == 0;
    };
    const std::size_t flush = firstCall(
        [&](const std::string& call) { return has(call, " syncfs(") && succeeded(call); });
    // The atomic save: a temporary file renamed over state.json.
    // Quoted as strace prints paths; built by appending (GCC 12 at -O3 reports a false
    // -Wrestrict for `const char*` + `std::string&&`).
    const auto quoted = [](std::string prefix, const std::string& path) { return prefix += path; };
    const std::string savedState = quoted(", \"", appData.stateFile());
    const std::string oldFolder = quoted("\"", installRoot() + "/demo_old_");
    const std::size_t stateSaved = firstCall(
        [&](const std::string& call) { return has(call, " rename") && has(call, savedState); });
    // Deleting a folder starts with opening it to list what is inside; an update keeps it
    // instead, renamed to "demo.previous".
    const auto firstPathIs = [](const std::string& call, const std::string& quotedPath) {
        const auto quote = call.find('"');
        return quote != std::string::npos &&
               call.compare(quote, quotedPath.size(), quotedPath) == 0;
    };
    const std::size_t oldDeleted = firstCall([&](const std::string& call) {
        return ((has(call, " openat(") || has(call, " unlink") || has(call, " rmdir(")) &&
                has(call, oldFolder)) ||
               (has(call, " rename") && firstPathIs(call, oldFolder));
    });
    std::string trace;
    for (const std::string& call : run.calls) trace += call + "\n";
    ASSERT_LT(flush, run.calls.size()) << "the unpacked files were never flushed:\n" << trace;
    ASSERT_LT(stateSaved, run.calls.size()) << trace;
    ASSERT_LT(oldDeleted, run.calls.size()) << trace;
    EXPECT_LT(flush, stateSaved) << trace;
    EXPECT_LT(stateSaved, oldDeleted) << trace;
    EXPECT_EQ(folderTree(installRoot() + "/demo"), versions.at("2"));
    EXPECT_EQ(states.load().installedApps.find("demo")->version, "2");
}

INSTANTIATE_TEST_SUITE_P(Replacing, FlushOrderTest,
                         ::testing::Values(FlushedFlow{"Update", "update"},
                                           FlushedFlow{"Reinstall", "install"}),
                         [](const ::testing::TestParamInfo<FlushedFlow>& info) {
                             return info.param.name;
                         });

// Here the call returns an error instead of killing the process, so the probe lives on to report
// the failure and clean up after itself.
TEST_F(InjectedFaultsTest, FailedFlushOfTheStateFileFailsTheSaveAndKeepsTheOldFile) {
    const std::string before = fileText(appData.stateFile());
    const ProbeRun run = runUnderStrace("fdatasync", "fdatasync:error=EIO",
                                        {"set-base-url", "https://after.example"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole of standard error is compared, so an additional message from the probe would fail
    // the test too.
    EXPECT_EQ(run.errors, "Cannot write " + appData.stateFile() + ": Input/output error\n");
    EXPECT_EQ(fileText(appData.stateFile()), before);
    // A temporary file left by the failed save would appear here as a third name.
    EXPECT_EQ(namesIn(appData.baseDir()), (std::vector<std::string>{"state.json", "state.lock"}));
}

}  // namespace
