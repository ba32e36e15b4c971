// A stand-in for a second launcher process in the multi-process tests: it runs the real state
// store, flows and recovery on the application-support folder of its environment, with the
// token kept in memory.
//
//   launcher_probe changes <count> <prefix>   count load-change-saves, each adding one entry
//   launcher_probe install <catalogAppJson>   installApp; prints "waiting" when it must wait
//   launcher_probe update <catalogAppJson>    updateApp
//   launcher_probe uninstall <id>             uninstallApp
//   launcher_probe set-base-url <url>         one load-change-save of the base URL
//   launcher_probe recover                    FlowRecovery::recoverAtStart
//
// Exit code 0 on success; an error's text goes to standard error with exit code 1.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "models/catalog.h"
#include "models/json_read.h"
#include "services/flow_recovery.h"
#include "services/install_service.h"
#include "services/state_service.h"

namespace {

void reportWaiting(const FlowProgress& progress) {
    if (progress.phase == FlowPhase::Waiting) {
        std::printf("waiting\n");
        std::fflush(stdout);
    }
}

int run(int argc, char** argv) {
    StateService states(std::make_shared<MemoryCredentialStore>());
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "changes" && argc == 4) {
        const int count = std::stoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            const std::string id = std::string(argv[3]) + "-" + std::to_string(i);
            states.update([&](const AppState& state) {
                InstalledAppEntry entry;
                entry.version = std::to_string(i);
                return state.copyWith(std::nullopt, std::nullopt,
                                      state.installedApps.with(id, entry));
            });
        }
        return 0;
    }
    if ((command == "install" || command == "update") && argc == 3) {
        const CatalogApp app = CatalogApp::fromJson(json_read::parse(argv[2]));
        InstallService service(states, std::nullopt);
        if (command == "install") {
            service.installApp(app, reportWaiting);
        } else {
            service.updateApp(app, reportWaiting);
        }
        return 0;
    }
    if (command == "uninstall" && argc == 3) {
        InstallService(states, std::nullopt).uninstallApp(argv[2], reportWaiting);
        return 0;
    }
    if (command == "set-base-url" && argc == 3) {
        states.update([&](const AppState& state) {
            return state.copyWith(state.settings.copyWith(argv[2]));
        });
        return 0;
    }
    if (command == "recover" && argc == 2) {
        FlowRecovery::recoverAtStart(states);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: launcher_probe changes|install|update|uninstall|set-base-url|recover\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
