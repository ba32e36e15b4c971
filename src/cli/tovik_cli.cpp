/*
 * Carries out one parsed tovik command and turns its outcome into printed lines and an exit code.
 * run() sets the download limit and picks a handler; the handler reads the saved state, fetches
 * the catalog where it needs one, and passes longer work to RunningFlows through _runFlow(). While
 * a flow runs, _wait() keeps an event loop going, so that change signals reach the progress
 * printer and an interrupt is noticed. An interrupt stays recorded in _interrupted, which ends the
 * loops over several apps and makes those commands fail. Handlers that start flows call _recover()
 * before the first one.
 */
#include "tovik_cli.h"

#include "repair_commands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "errors.h"
#include "flows/next_step.h"
#include "net/api_defaults.h"
#include "services/api_service.h"
#include "services/launch_service.h"
#include "services/launcher_build.h"
#include "services/move_service.h"
#include "services/rollback_service.h"
#include "services/settings_service.h"
#include "services/shortcut_service.h"

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string line(const QString& text) { return text.toStdString() + "\n"; }

// The catalog's error as the Catalog screen shows it: a plain error without its prefix.
QString catalogErrorText(const std::exception& error) {
    // "Exception: no answer" becomes "no answer"; only a prefix at the very start is taken off,
    // and only once.
    QString text = QString::fromUtf8(error.what());
    const QString prefix = QStringLiteral("Exception: ");
    if (text.startsWith(prefix)) text.remove(0, prefix.size());
    return text;
}

// The error a finished future ended with, or null; QtConcurrent's wrapper taken off.
std::exception_ptr failureOf(const QFuture<void>& future) {
    try {
        try {
            // The copy shares its state with the const future passed in, so waiting on it waits
            // for the same work and throws the same error. On a finished future this returns or
            // throws at once.
            QFuture<void> done = future;
            done.waitForFinished();
        } catch (const QUnhandledException& wrapper) {
            // A wrapper may hold no exception; then the wrapper itself is passed on. Either way
            // the throw leaves this inner handler and lands in the outer catch, which hands it
            // back as a pointer.
            if (wrapper.exception()) std::rethrow_exception(wrapper.exception());
            throw;
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The pointer leads into the caller's catalog and is good only as long as that catalog lives and
// its list is not changed. An unknown id gives null.
const CatalogApp* findApp(const CatalogResponse& catalog, const std::string& id) {
    // The first app of an id is the one that counts.
    const auto it = std::find_if(catalog.apps.begin(), catalog.apps.end(),
                                 [&](const CatalogApp& app) { return app.id == id; });
    return it == catalog.apps.end() ? nullptr : &*it;
}

// An entry can be in the map with its installed flag off; it counts as not installed here, just
// like an id that has no entry at all.
const InstalledAppEntry* installedEntry(const AppState& state, const std::string& id) {
    const InstalledAppEntry* entry = state.installedApps.find(id);
    return entry && entry->installed ? entry : nullptr;
}

}  // namespace

// Merges the installed apps and the catalog into one list: first the installed apps in the order
// of the state, then the catalog apps that are left, in catalog order. The map holds the catalog
// apps not yet listed, and a row takes its app out of it. With a and b installed and a catalog of
// b, c, c the rows are a, b, c: a has no catalog version, b has both versions, and the second c
// finds nothing left to erase.
std::vector<CliListRow> cliListRows(const AppState& state, const CatalogResponse& catalog) {
    std::unordered_map<std::string, const CatalogApp*> catalogApps;
    // emplace() keeps the entry that is already there, so for a repeated id the first app counts,
    // the same choice as in findApp().
    for (const CatalogApp& app : catalog.apps) catalogApps.emplace(app.id, &app);
    std::vector<CliListRow> rows;
    for (const auto& [id, entry] : state.installedApps.items()) {
        if (!entry.installed) continue;
        CliListRow row;
        row.id = id;
        // The id serves as title for an installed app that the catalog does not list; such a row
        // also keeps no catalog version and offers no update.
        row.title = id;
        row.installedVersion = entry.version;
        const auto found = catalogApps.find(id);
        if (found != catalogApps.end()) {
            row.title = found->second->name;
            row.catalogVersion = found->second->latest.version;
            // Any difference of the texts is an update, a lower version too.
            row.updateAvailable = entry.version != found->second->latest.version;
            catalogApps.erase(found);
        }
        rows.push_back(std::move(row));
    }
    for (const CatalogApp& app : catalog.apps) {
        // Each id once: the installed ones and repeats are gone from the map.
        if (catalogApps.erase(app.id) == 0) continue;
        CliListRow row;
        row.id = app.id;
        row.title = app.name;
        row.catalogVersion = app.latest.version;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every object has the same keys: a version that is not known is written as null rather than left
// out, so a reader need not test for the key.
std::string cliListJson(const std::vector<CliListRow>& rows) {
    Json array = Json::array();
    for (const CliListRow& row : rows) {
        Json object = Json::object();
        object["id"] = row.id;
        object["title"] = row.title;
        object["installedVersion"] = row.installedVersion ? Json(*row.installedVersion) : Json();
        object["catalogVersion"] = row.catalogVersion ? Json(*row.catalogVersion) : Json();
        object["updateAvailable"] = row.updateAvailable;
        array.push_back(std::move(object));
    }
    return array.dump(2, ' ', false) + "\n";
}

// Works in two passes, since a column's width is known only after all its cells have been seen.
// The heading is a row like the others, so a column is never narrower than its title, and an empty
// list still prints the heading.
std::string cliListTable(const std::vector<CliListRow>& rows) {
    const QStringList heading = {QStringLiteral("ID"), QStringLiteral("TITLE"),
                                 QStringLiteral("INSTALLED"), QStringLiteral("CATALOG"),
                                 QStringLiteral("UPDATE")};
    std::vector<QStringList> cells{heading};
    for (const CliListRow& row : rows) {
        cells.push_back({q(row.id), q(row.title),
                         row.installedVersion ? q(*row.installedVersion) : QStringLiteral("-"),
                         row.catalogVersion ? q(*row.catalogVersion) : QStringLiteral("-"),
                         row.updateAvailable ? QStringLiteral("yes") : QStringLiteral("-")});
    }
    std::vector<qsizetype> widths(static_cast<size_t>(heading.size()), 0);
    for (const QStringList& cellRow : cells) {
        for (qsizetype i = 0; i < cellRow.size(); ++i) {
            widths[static_cast<size_t>(i)] =
                std::max(widths[static_cast<size_t>(i)], cellRow[i].size());
        }
    }
    std::string table;
    for (const QStringList& cellRow : cells) {
        QString text;
        for (qsizetype i = 0; i < cellRow.size(); ++i) {
            const bool last = i + 1 == cellRow.size();
            // If the widest id is "notes", 5 characters, the first column is padded to 7, so two
            // spaces part it from the next. The last column gets no padding, which keeps trailing
            // spaces off the lines.
            text +=
                last ? cellRow[i] : cellRow[i].leftJustified(widths[static_cast<size_t>(i)] + 2);
        }
        table += line(text);
    }
    return table;
}

// Members are initialised in the order of their declaration, so _console has to be declared before
// _printer, which reads its writer and width from it.
TovikCli::TovikCli(CliConsole console, std::shared_ptr<CredentialStore> credentials)
    : _console(std::move(console)),
      _states(std::move(credentials)),
      _printer(_console.err, _console.errorTerminalWidth) {
    // With _flows as the context object the connection ends when _flows does, and the lambda runs
    // in the thread _flows belongs to. A change after which the app has no active flow draws
    // nothing; clearing the line is left to _runFlow().
    QObject::connect(&_flows, &RunningFlows::changed, &_flows, [this](const QString& appId) {
        if (const std::optional<FlowRecord> record = _flows.activeFor(appId)) {
            _printer.show(*record);
        }
    });
}

TovikCli::~TovikCli() = default;

void TovikCli::_applyRateLimit(const CliCommand& command) {
    // A limit given on the command line wins for any command, and the settings are then not read
    // at all. Without one they are read just for the commands listed below, so a settings file
    // that cannot be read gives no message on the others.
    if (command.limitRate) {
        _flows.rateLimit().setLimit(*command.limitRate);
        return;
    }
    if (command.kind != CliCommandKind::Install && command.kind != CliCommandKind::Update &&
        command.kind != CliCommandKind::Repair) {
        return;
    }
    // run() calls this ahead of its own try block, so an error from reading the settings has to be
    // caught here.
    try {
        _flows.rateLimit().setLimit(SettingsService().load().downloadRateLimit());
    } catch (const std::exception& error) {
        // Not worth failing a download for: it runs without a limit.
        _console.err("Cannot read the download speed limit: " + std::string(error.what()) + "\n");
    }
}

// Errors that a handler lets through end here: they are printed and the command fails. Launch,
// Rollback, Shortcut, Verify and Repair take ids.front(), so the command must come with at least
// one id for them. A kind without a case would fall out of the switch and also end as Failed.
CliExit TovikCli::run(const CliCommand& command) {
    _applyRateLimit(command);
    try {
        switch (command.kind) {
            case CliCommandKind::Help:
                _console.out(cliHelpText());
                return CliExit::Success;
            case CliCommandKind::Version:
                _console.out(LauncherBuild::current().describe("tovik"));
                return CliExit::Success;
            case CliCommandKind::List:
                return _list(command.json);
            case CliCommandKind::Install:
                return _install(command.ids);
            case CliCommandKind::Update:
                return _update(command.ids, command.all);
            case CliCommandKind::Uninstall:
                return _uninstall(command.ids);
            case CliCommandKind::Launch:
                return _launch(command.ids.front());
            case CliCommandKind::Rollback:
                return _rollback(command.ids.front());
            case CliCommandKind::Move:
                return _move(command.ids, command.all, command.folder);
            case CliCommandKind::Shortcut:
                return _shortcut(command);
            case CliCommandKind::Server:
                return _server(command.url);
            case CliCommandKind::Login:
                return _login();
            case CliCommandKind::Logout:
                return _logout();
            case CliCommandKind::Verify:
                return CliRepairCommands(_console, _states, _flows.rateLimit())
                    .verify(command.ids.front());
            case CliCommandKind::Repair:
                _recover();
                // Repair runs beside RunningFlows rather than through it, but is given the same
                // limiter, so the limit set by _applyRateLimit() holds for it too.
                return CliRepairCommands(_console, _states, _flows.rateLimit())
                    .repair(command.ids.front());
        }
    } catch (const std::exception& error) {
        // A state that cannot be read or written, and the like.
        _sayError({}, error);
    }
    return CliExit::Failed;
}

// The prefix says what failed and may be empty when the error's own text is enough. A second line
// follows only when nextStepFor() has advice for this error.
void TovikCli::_sayError(const QString& prefix, const std::exception& error) {
    _console.err(line(prefix + QString::fromUtf8(error.what())));
    const QString nextStep = nextStepFor(error);
    if (!nextStep.isEmpty()) _console.err(line(nextStep));
}

// Returns nothing once the error has been printed, so callers just end as Failed. The state is
// taken by reference because a refused token leads to a fresh load: the caller must go on with the
// token the catalog was fetched with, not with the refused one.
std::optional<CatalogResponse> TovikCli::_fetchCatalog(AppState& state) {
    const std::string baseUrl = apiBaseUrlFromState(&state);
    try {
        try {
            return ApiService(baseUrl, kPlatformId).fetchCatalog(state.auth.jwt);
        } catch (const CatalogUnauthorizedException&) {
            // The server no longer takes the token: back to guest, as the window does, unless
            // a login made meanwhile has replaced it.
            if (_states.fallBackToGuest(state.auth.jwt)) {
                _console.err(line(QStringLiteral("Session expired, back to Guest")));
            }
            // Loaded again in both cases: after the fallback it holds the guest's token, otherwise
            // the one from the newer login. The address is worked out anew as well, since it comes
            // from the same state. If this second fetch is refused too, the outer catch reports
            // it, so there are at most two tries.
            state = _states.load();
            return ApiService(apiBaseUrlFromState(&state), kPlatformId)
                .fetchCatalog(state.auth.jwt);
        }
    } catch (const std::exception& error) {
        _console.err(line(catalogErrorText(error)));
        const QString nextStep = nextStepFor(error);
        if (!nextStep.isEmpty()) _console.err(line(nextStep));
        return std::nullopt;
    }
}

void TovikCli::_recover() {
    // As at the window's start: queued first, so this run's flows wait their turn behind it
    // (and show that they wait while another launcher's flow runs).
    if (!_recoveryStarted) (void)_flows.recoverAtStart();
    // Set after the call, so recovery is queued once per TovikCli, and a call that throws does not
    // count as done.
    _recoveryStarted = true;
}

// Blocks the caller but not the event loop, and does not throw the flow's error; _runFlow() takes
// that from the future afterwards.
void TovikCli::_wait(const QFuture<void>& future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this] {
        if (!_console.interruptRequested || !_console.interruptRequested()) return;
        // Kept after this wait ends, so the loops over several apps stop before their next flow.
        // Canceling goes to all active flows, not only the awaited one, and is repeated every 50
        // ms for as long as the interrupt is reported.
        _interrupted = true;
        // As the Cancel button does: a flow that is moving its folder in finishes first.
        for (const FlowRecord& record : _flows.active()) _flows.cancel(record.appId);
    });
    // Set after the connection to quit(), so that a future finishing right now still ends the
    // loop.
    watcher.setFuture(future);
    poll.start();
    if (!future.isFinished()) loop.exec();
    // The flow record takes the end of the flow.
    QCoreApplication::processEvents();
}

// Runs one flow to its end and prints how it went; true means it finished without an error. A
// cancel gets its own text and no error message. What start() itself throws, before there is a
// future, is not caught here and goes up to run().
bool TovikCli::_runFlow(const std::function<QFuture<void>()>& start, const FlowTexts& texts) {
    const QFuture<void> future = start();
    _wait(future);
    // Has to come before any result is printed, or the result would be written behind the progress
    // line. It also resets the printer for the next flow.
    _printer.finish();
    const std::exception_ptr failure = failureOf(future);
    if (!failure) {
        _console.out(line(texts.done));
        return true;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceled&) {
        _console.err(line(texts.canceled));
    } catch (const std::exception& error) {
        _sayError(texts.failedPrefix, error);
    }
    return false;
}

// The rows are built after the fetch, from the state as _fetchCatalog() left it, so a fallback to
// guest is already in it.
CliExit TovikCli::_list(bool json) {
    AppState state = _states.load();
    const std::optional<CatalogResponse> catalog = _fetchCatalog(state);
    if (!catalog) return CliExit::Failed;
    const std::vector<CliListRow> rows = cliListRows(state, *catalog);
    _console.out(json ? cliListJson(rows) : cliListTable(rows));
    return CliExit::Success;
}

// Handles the ids one by one: an id missing from the catalog or a failed flow makes the command
// fail but does not stop the others, while an app that is already installed is no failure.
// Recovery is queued only after the catalog has arrived, so a failed fetch leaves no flow behind.
CliExit TovikCli::_install(const std::vector<std::string>& ids) {
    AppState state = _states.load();
    const std::optional<CatalogResponse> catalog = _fetchCatalog(state);
    if (!catalog) return CliExit::Failed;
    _recover();
    bool failed = false;
    for (const std::string& id : ids) {
        if (_interrupted) break;
        const CatalogApp* app = findApp(*catalog, id);
        if (!app) {
            _console.err(line(QStringLiteral("Not in the catalog: ") + q(id)));
            failed = true;
            continue;
        }
        if (const InstalledAppEntry* entry = installedEntry(_states.load(), id)) {
            _console.out(line(
                QStringLiteral("Already installed: %1 %2").arg(q(app->name), q(entry->version))));
            continue;
        }
        const QString name = q(app->name);
        const bool done =
            _runFlow([&] { return _flows.install(*app, state.auth.jwt); },
                     {QStringLiteral("Installed: ") + name, QStringLiteral("Install failed: "),
                      QStringLiteral("Install canceled: ") + name});
        failed = failed || !done;
    }
    // An interrupt counts as a failure even if the last flow still went through: with done true
    // and _interrupted set the result is Failed.
    return failed || _interrupted ? CliExit::Failed : CliExit::Success;
}

// Collects the targets first and then updates them. The targets point into the local catalog,
// which lives until the end of the function. For a named app, not being installed or not being in
// the catalog is a failure; being up to date is not.
CliExit TovikCli::_update(const std::vector<std::string>& ids, bool all) {
    AppState state = _states.load();
    const std::optional<CatalogResponse> catalog = _fetchCatalog(state);
    if (!catalog) return CliExit::Failed;
    bool failed = false;
    std::vector<const CatalogApp*> targets;
    if (all) {
        for (const CliListRow& row : cliListRows(state, *catalog)) {
            // updateAvailable is set only for rows whose id was found in the catalog, so findApp()
            // cannot give null here.
            if (row.updateAvailable) targets.push_back(findApp(*catalog, row.id));
        }
        if (targets.empty()) _console.out(line(QStringLiteral("All apps are up to date")));
    } else {
        for (const std::string& id : ids) {
            const InstalledAppEntry* entry = installedEntry(state, id);
            const CatalogApp* app = findApp(*catalog, id);
            if (!entry) {
                _console.err(line(QStringLiteral("Not installed: ") + q(id)));
                failed = true;
            } else if (!app) {
                _console.err(line(QStringLiteral("Not in the catalog: ") + q(id)));
                failed = true;
            } else if (entry->version == app->latest.version) {
                // The same test as in cliListRows(): versions are compared as texts, not by order,
                // so 2.0 installed against 1.9 in the catalog goes on to the update.
                _console.out(
                    line(QStringLiteral("Up to date: %1 %2").arg(q(app->name), q(entry->version))));
            } else {
                targets.push_back(app);
            }
        }
    }
    if (!targets.empty()) _recover();
    // One after another; a failure of one does not stop the rest.
    for (const CatalogApp* app : targets) {
        if (_interrupted) break;
        const QString name = q(app->name);
        const bool done = _runFlow(
            [&] { return _flows.update(*app, state.auth.jwt); },
            {QStringLiteral("Updated: %1 to %2").arg(name, q(app->latest.version)),
             QStringLiteral("Update failed: "), QStringLiteral("Update canceled: ") + name});
        failed = failed || !done;
    }
    return failed || _interrupted ? CliExit::Failed : CliExit::Success;
}

// Needs no catalog, so it does not depend on the server's answer; the id therefore stands where a
// flow would otherwise show the app's name.
CliExit TovikCli::_uninstall(const std::vector<std::string>& ids) {
    _recover();
    bool failed = false;
    for (const std::string& id : ids) {
        if (_interrupted) break;
        // Read afresh for each id, because an earlier turn of this loop may have changed the
        // state: an id given twice is uninstalled the first time and reported as not installed the
        // second.
        if (!installedEntry(_states.load(), id)) {
            _console.err(line(QStringLiteral("Not installed: ") + q(id)));
            failed = true;
            continue;
        }
        const bool done =
            _runFlow([&] { return _flows.uninstall(q(id), q(id)); },
                     {QStringLiteral("Uninstalled: ") + q(id), QStringLiteral("Uninstall failed: "),
                      QStringLiteral("Uninstall canceled: ") + q(id)});
        failed = failed || !done;
    }
    return failed || _interrupted ? CliExit::Failed : CliExit::Success;
}

// Starts the app directly, without a flow, recovery or the catalog. The message is printed once
// launchAppEntry() has returned without an error.
CliExit TovikCli::_launch(const std::string& id) {
    const AppState state = _states.load();
    const InstalledAppEntry* entry = installedEntry(state, id);
    if (!entry) {
        _console.err(line(QStringLiteral("App not installed: ") + q(id)));
        return CliExit::Failed;
    }
    try {
        LaunchService().launchAppEntry(*entry);
    } catch (const std::exception& error) {
        _sayError({}, error);
        return CliExit::Failed;
    }
    _console.out(line(QStringLiteral("Launched: ") + q(id)));
    return CliExit::Success;
}

CliExit TovikCli::_shortcut(const CliCommand& command) {
    const std::string& id = command.ids.front();
    ShortcutService shortcuts;
    // With both flags the desktop comes first, then the menu. With neither the list is empty, and
    // the command ends as Success with nothing made or removed.
    std::vector<ShortcutPlace> places;
    if (command.desktop) places.push_back(ShortcutPlace::Desktop);
    if (command.menu) places.push_back(ShortcutPlace::Menu);
    if (command.remove) {
        // Also for an app that is gone: its shortcuts should not stay behind.
        for (const ShortcutPlace place : places) {
            // Asked for before the removal, so the message can still name the path. An empty path
            // prints nothing and is no error.
            const std::string path = shortcuts.pathOf(id, place);
            shortcuts.remove(id, place);
            if (!path.empty()) _console.out(line(QStringLiteral("Removed: ") + q(path)));
        }
        return CliExit::Success;
    }
    AppState state = _states.load();
    const InstalledAppEntry* entry = installedEntry(state, id);
    if (!entry) {
        _console.err(line(QStringLiteral("App not installed: ") + q(id)));
        return CliExit::Failed;
    }
    // Named as the catalog names the app; without a catalog the id serves.
    std::string name = id;
    // Fetched directly rather than through _fetchCatalog(): the name is a nicety, so a refused
    // token neither prints an error nor changes the login, and any failure leaves the id as the
    // name. An app with an empty name is passed over too.
    try {
        const CatalogResponse catalog =
            ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(state.auth.jwt);
        for (const CatalogApp& app : catalog.apps) {
            if (app.id == id && !app.name.empty()) {
                name = app.name;
                break;
            }
        }
    } catch (const std::exception&) {
    }
    try {
        for (const ShortcutPlace place : places) {
            // Each shortcut is reported as soon as it is made. If the second one fails, the first
            // stays in place and has already been printed.
            shortcuts.create(id, *entry, name, place);
            _console.out(line(QStringLiteral("Created: ") + q(shortcuts.pathOf(id, place))));
        }
    } catch (const std::exception& error) {
        _sayError(QStringLiteral("Shortcut failed: "), error);
        return CliExit::Failed;
    }
    return CliExit::Success;
}

// Both checks come before _recover(), so a rollback that cannot happen queues nothing.
CliExit TovikCli::_rollback(const std::string& id) {
    const AppState state = _states.load();
    if (!installedEntry(state, id)) {
        _console.err(line(QStringLiteral("Not installed: ") + q(id)));
        return CliExit::Failed;
    }
    const std::optional<previous_version::Kept> kept =
        RollbackService::previousVersionOf(state, id);
    if (!kept) {
        _console.err(line(QStringLiteral("No previous version of %1 is kept.").arg(q(id))));
        return CliExit::Failed;
    }
    _recover();
    // The texts are put together before the flow starts, so the version named is the one that was
    // kept at that time.
    const bool done = _runFlow(
        [&] { return _flows.rollback(q(id), q(id)); },
        {QStringLiteral("Rolled back: %1 to %2").arg(q(id), q(kept->entry.version)),
         QStringLiteral("Roll back failed: "), QStringLiteral("Roll back canceled: ") + q(id)});
    return done ? CliExit::Success : CliExit::Failed;
}

// Works out the target folder, picks the apps to move and moves them in turn. The name is taken as
// UTF-8 on every platform by going through u8string, since a path made from plain chars would use
// the system's own encoding on Windows.
CliExit TovikCli::_move(const std::vector<std::string>& ids, bool all, const std::string& folder) {
    // A folder relative to where tovik was started, as a shell user means it; "dir/" as "dir".
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(std::u8string(
                                                               folder.begin(), folder.end())))
                                     .lexically_normal();
    // Started in /home/u, "apps/../games/" becomes /home/u/games/ and then /home/u/games. A bare
    // root has no file name either, but also no relative part, so "/" stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    const std::u8string absolute = path.u8string();
    const std::string target(absolute.begin(), absolute.end());
    const AppState state = _states.load();
    bool failed = false;
    std::vector<std::string> targets;
    if (all) {
        for (const auto& [id, entry] : state.installedApps.items()) {
            // With all, apps already in the target are left out. Apps named by id are not tested
            // for this below and go to the flow as they are.
            if (entry.installed && !MoveService::isIn(entry, target, id)) targets.push_back(id);
        }
        if (targets.empty()) _console.out(line(QStringLiteral("All apps are in ") + q(target)));
    } else {
        for (const std::string& id : ids) {
            if (!installedEntry(state, id)) {
                _console.err(line(QStringLiteral("Not installed: ") + q(id)));
                failed = true;
            } else {
                targets.push_back(id);
            }
        }
    }
    if (!targets.empty()) _recover();
    // One after another; a failure of one does not stop the rest.
    for (const std::string& id : targets) {
        if (_interrupted) break;
        const bool done =
            _runFlow([&] { return _flows.move(q(id), q(id), q(target)); },
                     {QStringLiteral("Moved: %1 to %2").arg(q(id), q(target)),
                      QStringLiteral("Move failed: "), QStringLiteral("Move canceled: ") + q(id)});
        failed = failed || !done;
    }
    return failed || _interrupted ? CliExit::Failed : CliExit::Success;
}

// Without a URL it only shows the address in use. With one it saves the URL and prints the address
// worked out from the saved state, so the user sees what will be used rather than what was typed.
// The server is not contacted, so a wrong address shows up only with a later command.
CliExit TovikCli::_server(const std::optional<std::string>& url) {
    if (!url) {
        const AppState state = _states.load();
        _console.out(apiBaseUrlFromState(&state) + "\n");
        return CliExit::Success;
    }
    const std::string trimmed = q(*url).trimmed().toStdString();
    // Only the URL changes; every other field stays as it is in the file now.
    const AppState saved = _states.update(
        [&](const AppState& state) { return state.copyWith(state.settings.copyWith(trimmed)); });
    _console.out("Server: " + apiBaseUrlFromState(&saved) + "\n");
    return CliExit::Success;
}

// The key is tried on the server first and the state is written only after it was accepted, so a
// failed login leaves the earlier one in place.
CliExit TovikCli::_login() {
    const std::optional<std::string> read =
        _console.readApiKey ? _console.readApiKey() : std::nullopt;
    // Trimming takes off the line break that piped input usually ends with. No reader, no input
    // and blank input all give an empty key, which is a usage error and sends no request.
    const std::string key = read ? q(*read).trimmed().toStdString() : std::string();
    if (key.empty()) {
        _console.err(line(QStringLiteral("tovik: no API key on standard input")));
        return CliExit::Usage;
    }
    try {
        const AppState state = _states.load();
        const ApikeyLoginResponse answer =
            ApiService(apiBaseUrlFromState(&state), kPlatformId).postAuthApikey(key);
        const StateAuth auth = answer.toStateAuth();
        // Applied to the state as it is now, not to the copy loaded before the request, so a
        // change saved in the meantime is not written over.
        _states.update([&](const AppState& now) { return now.copyWith(std::nullopt, auth); });
        _console.out(line(QStringLiteral("Logged in as ") + q(answer.role)));
        return CliExit::Success;
    } catch (const ApiAuthException& error) {
        // Caught ahead of the general handler, which would otherwise take it as well and add the
        // prefix.
        _sayError({}, error);
    } catch (const std::exception& error) {
        _sayError(QStringLiteral("Login failed: "), error);
    }
    return CliExit::Failed;
}

// Only the saved login is replaced by the guest's; no request goes to the server, so this works
// offline and also when nobody is logged in.
CliExit TovikCli::_logout() {
    try {
        _states.update(
            [](const AppState& state) { return state.copyWith(std::nullopt, StateAuth::guest()); });
    } catch (const std::exception& error) {
        _sayError(QStringLiteral("Logout failed: "), error);
        return CliExit::Failed;
    }
    _console.out(line(QStringLiteral("Logged out (Guest)")));
    return CliExit::Success;
}
