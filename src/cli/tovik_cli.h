#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_arguments.h"
#include "flows/running_flows.h"
#include "models/catalog.h"
#include "os/credential_store.h"
#include "progress_printer.h"
#include "services/state_service.h"

// Where `tovik` writes and what it asks of its console.
struct CliConsole {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;
    // The columns of standard error's terminal; 0 when it is not one (see ProgressPrinter).
    int errorTerminalWidth = 0;
    // The API key for a login, from standard input; nothing when there is none.
    std::function<std::optional<std::string>()> readApiKey;
    // Polled while flows run: true once the user asked to stop (Ctrl+C).
    std::function<bool()> interruptRequested;
};

// One line of `tovik list`: an installed app, an app of the catalog, or both.
struct CliListRow {
    std::string id;
    std::string title;
    std::optional<std::string> installedVersion;
    std::optional<std::string> catalogVersion;
    bool updateAvailable = false;

    bool operator==(const CliListRow&) const = default;
};

// The rows of `tovik list`: the installed apps in the state's order, then the catalog's other
// apps in its order. The title is the catalog's name, else the id; an update is available when
// the installed version differs from the catalog's, as Home shows it.
std::vector<CliListRow> cliListRows(const AppState& state, const CatalogResponse& catalog);
// `tovik list --json`: one array of objects with exactly the keys id, title, installedVersion,
// catalogVersion (null when absent) and updateAvailable.
std::string cliListJson(const std::vector<CliListRow>& rows);
// `tovik list`: a table with a heading, "-" where a version is absent.
std::string cliListTable(const std::vector<CliListRow>& rows);

// The commands of `tovik` on the same services, state, lock files, credential store and flow
// recovery as the window. Flows run in the window's flow record (RunningFlows), so a
// QCoreApplication must exist; the commands run its event loop while they wait.
class TovikCli {
public:
    explicit TovikCli(CliConsole console,
                      std::shared_ptr<CredentialStore> credentials = CredentialStore::system());
    ~TovikCli();

    CliExit run(const CliCommand& command);

private:
    // The command's --limit-rate, else the launcher's setting for a command that downloads.
    void _applyRateLimit(const CliCommand& command);
    CliExit _list(bool json);
    CliExit _install(const std::vector<std::string>& ids);
    CliExit _update(const std::vector<std::string>& ids, bool all);
    CliExit _uninstall(const std::vector<std::string>& ids);
    CliExit _launch(const std::string& id);
    CliExit _rollback(const std::string& id);
    CliExit _move(const std::vector<std::string>& ids, bool all, const std::string& folder);
    CliExit _shortcut(const CliCommand& command);
    CliExit _server(const std::optional<std::string>& url);
    CliExit _login();
    CliExit _logout();

    // The catalog of the state's server with its token; on a refused token the state falls
    // back to guest (as the window's catalog does) and the catalog is fetched as a guest.
    // Says what went wrong and returns nothing on failure.
    std::optional<CatalogResponse> _fetchCatalog(AppState& state);
    // Finishes or undoes what a killed flow of an earlier run left, before this run's flows
    // (queued ahead of them, not waited for).
    void _recover();
    // Runs one flow to its end, showing its progress; true when it succeeded.
    struct FlowTexts {
        QString done;          // "Installed: Hello Shell"
        QString failedPrefix;  // "Install failed: "
        QString canceled;      // "Install canceled: Hello Shell"
    };
    bool _runFlow(const std::function<QFuture<void>()>& start, const FlowTexts& texts);
    // Waits for the future with the event loop running, passing on a Ctrl+C as Cancel.
    void _wait(const QFuture<void>& future);
    void _sayError(const QString& prefix, const std::exception& error);

    CliConsole _console;
    StateService _states;
    RunningFlows _flows;
    ProgressPrinter _printer;
    bool _interrupted = false;
    bool _recoveryStarted = false;
};
