/*
 * Finds installed apps whose catalog version differs and, if asked to, starts their updates.
 * Loading the state, fetching the catalog and looking for running programs happen in a pool task
 * that works on copies; its result then goes through _take, which stores it, emits the signals and
 * may start flows. A recount takes the same path with the stored catalog instead of a fetched one.
 * When an automatic update ends, it triggers another recount, and the set of versions already
 * tried keeps this from going round forever.
 */
#include "flows/update_checker.h"

#include <QDebug>
#include <QtConcurrent>

#include <unordered_map>

#include "flows/running_flows.h"
#include "net/api_defaults.h"
#include "os/running_programs.h"
#include "services/api_service.h"
#include "when_done.h"

std::vector<AvailableUpdate> availableUpdates(const AppState& state,
                                              const CatalogResponse& catalog) {
    std::unordered_map<std::string, const CatalogApp*> byId;
    // The map points into `catalog`, so it is good only during this call; the results copy the
    // app. emplace ignores a repeated id, which keeps the first one.
    for (const CatalogApp& app : catalog.apps) byId.emplace(app.id, &app);
    std::vector<AvailableUpdate> updates;
    for (const auto& [id, entry] : state.installedApps.items()) {
        if (!entry.installed) continue;
        const auto found = byId.find(id);
        // Versions are compared as unequal, not as older or newer: with 2.0 installed and 1.9 in
        // the catalog, the app is listed.
        if (found == byId.end() || found->second->latest.version == entry.version) continue;
        updates.push_back({*found->second, entry.installDir, false});
    }
    return updates;
}

namespace {

void markRunning(std::vector<AvailableUpdate>& updates) {
    for (AvailableUpdate& update : updates) {
        update.running = running_programs::anyRunsFrom(update.installDir);
    }
}

}  // namespace

UpdateChecker::UpdateChecker(RunningFlows* flows, StateService stateService, QObject* parent)
    : QObject(parent), _flows(flows), _stateService(std::move(stateService)) {
    connect(&_timer, &QTimer::timeout, this, &UpdateChecker::checkNow);
}

void UpdateChecker::setInterval(std::chrono::milliseconds interval) {
    _interval = interval;
    // Stopping the timer does not stop a check under way; its result is still taken.
    if (interval.count() <= 0) {
        _timer.stop();
        return;
    }
    _timer.start(interval);
    checkNow();
}

void UpdateChecker::setIntervalHours(int hours) { setInterval(std::chrono::hours(hours)); }

void UpdateChecker::checkNow() {
    // Both handlers below clear this flag. An ending that left it set would turn every later check
    // into a no-op.
    if (_checking) return;
    _checking = true;
    auto check = [service = _stateService]() mutable {
        // The state is loaded afresh for each check, so the server address, the token and the
        // installed versions come from the same moment.
        const AppState state = service.load();
        Result result;
        result.token = state.auth.jwt;
        result.catalog =
            ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(state.auth.jwt);
        result.updates = availableUpdates(state, *result.catalog);
        markRunning(result.updates);
        return result;
    };
    whenDone(
        this, QtConcurrent::run(std::move(check)),
        [this](Result result) {
            _checking = false;
            _take(std::move(result), true);
        },
        [this](const std::exception& error) {
            _checking = false;
            qDebug() << "Update check failed:" << error.what();
            ++_finishedChecks;
            emit checked();
        });
}

void UpdateChecker::takeCatalog(const CatalogResponse& catalog) {
    _catalog = catalog;
    recount();
}

void UpdateChecker::recount() {
    if (!_catalog) return;
    auto count = [service = _stateService, catalog = *_catalog]() mutable {
        const AppState state = service.load();
        // The result's catalog stays empty, which tells _take to keep the stored one.
        Result result;
        result.token = state.auth.jwt;
        result.updates = availableUpdates(state, catalog);
        markRunning(result.updates);
        return result;
    };
    whenDone(
        this, QtConcurrent::run(std::move(count)),
        [this](Result result) { _take(std::move(result), false); },
        [](const std::exception& error) { qDebug() << "Update count failed:" << error.what(); });
}

void UpdateChecker::_take(Result result, bool fetched) {
    if (result.catalog) _catalog = std::move(result.catalog);
    _token = std::move(result.token);
    _updates = std::move(result.updates);
    QStringList fresh;
    for (const AvailableUpdate& update : _updates) {
        // The version is part of the key: an app told of at 1.2 is told of again at 1.3, but not
        // when a later check finds 1.2 once more.
        if (_told.emplace(update.app.id, update.app.latest.version).second) {
            fresh << QString::fromStdString(update.app.name);
        }
    }
    // Emitted after the members are set, so a slot that reads updates() or count() sees the new
    // list.
    emit updatesChanged(count());
    if (!fresh.isEmpty()) emit newUpdatesFound(fresh);
    if (_installAutomatically) _installAvailable();
    // A recount does not count as a finished check and does not emit checked().
    if (fetched) {
        ++_finishedChecks;
        emit checked();
    }
}

void UpdateChecker::_installAvailable() {
    if (!_flows) return;
    for (const AvailableUpdate& update : _updates) {
        const QString id = QString::fromStdString(update.app.id);
        // Never under a running app, never a second flow of one app, and each version tried once
        // in a run: a failed update waits for the user.
        if (update.running || _flows->activeFor(id)) continue;
        // Marked as tried only after the tests above: an app that is running now is not used up
        // and gets its turn at a later check or recount.
        if (!_triedAutomatically.emplace(update.app.id, update.app.latest.version).second) continue;
        whenDone(
            this, _flows->update(update.app, _token), [this] { recount(); },
            [this, id](const std::exception& error) {
                qDebug().noquote() << "Automatic update of" << id << "failed:" << error.what();
                recount();
            });
    }
}
