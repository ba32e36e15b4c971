// The repair at the start of every flow lists each folder once, however many applications the
// state names: counted as the folder opens of a real launcher process under strace.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/state_service.h"
#include "support/temp_dir.h"
#include "support/traced_process.h"

namespace {

constexpr int kApps = 2000;

// Opens of exactly this folder for listing.
int listingsOf(const TracedRun& run, const std::string& folder) {
    int count = 0;
    for (const std::string& call : run.calls) {
        count += call.find("\"" + folder + "\"") != std::string::npos &&
                 call.find("O_DIRECTORY") != std::string::npos;
    }
    return count;
}

TEST(RecoveryListingTest, ListsTheInstallRootOnceForTwoThousandApps) {
    if (!straceAvailable()) GTEST_SKIP() << "strace is missing (scripts/setup installs it)";
    ScopedAppDataDir appData;
    StateService states(std::make_shared<MemoryCredentialStore>());
    const AppState state = states.load();
    const std::string root = state.settings.installRootDir;
    InstalledApps apps;
    for (int i = 0; i < kApps; ++i) {
        const std::string id = "app-" + std::to_string(i);
        InstalledAppEntry entry;
        entry.version = "1";
        entry.installDir = root + "/" + id;
        apps = apps.with(id, entry);
        std::filesystem::create_directories(entry.installDir);
    }
    states.save(state.copyWith(std::nullopt, std::nullopt, apps));
    // One app's unpacking was cut short: the repair still finds it.
    std::filesystem::create_directories(root + "/app-1999_tmp_1700000000000");

    const TracedRun run = runTraced(LAUNCHER_PROBE, {"recover"}, "open,openat");

    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(listingsOf(run, root), 1);
    EXPECT_FALSE(std::filesystem::exists(root + "/app-1999_tmp_1700000000000"));
    EXPECT_TRUE(std::filesystem::exists(root + "/app-1999"));
}

}  // namespace
