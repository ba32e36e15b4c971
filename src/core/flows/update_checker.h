#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "models/catalog.h"
#include "models/state_model.h"
#include "services/state_service.h"

class RunningFlows;

// An installed app that the catalog offers another version of.
struct AvailableUpdate {
    CatalogApp app;
    std::string installDir;
    // A program from its folder runs now: an automatic update leaves it alone.
    bool running = false;
};

// The installed apps of `state` whose catalog version differs from the installed one (a lower
// version too), in the state's order. The first catalog app of an id is the one that counts.
std::vector<AvailableUpdate> availableUpdates(const AppState& state,
                                              const CatalogResponse& catalog);

// Looks for updates in the background: fetches the catalog at once and then at each interval,
// counts the installed apps it offers another version of, and tells which of those the previous
// check did not know. With automatic updates on, it starts the update of each app that has one
// and is not running, through the flow record like any update. Failed checks are quiet: the
// next one tries again.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit UpdateChecker(RunningFlows* flows, StateService stateService = StateService(),
                           QObject* parent = nullptr);

    // Checks now and then every `interval`; zero stops the checks.
    void setInterval(std::chrono::milliseconds interval);
    // 0 (never), 1, 6 or 24.
    void setIntervalHours(int hours);
    std::chrono::milliseconds interval() const { return _interval; }
    void setInstallAutomatically(bool on) { _installAutomatically = on; }

    // Fetches the catalog now (unless a check is under way).
    void checkNow();
    // Counts again against the state as it is now and the last catalog, without fetching: after
    // an update or uninstall the count follows at once.
    void recount();
    // A catalog fetched elsewhere (the Home screen's): counted as a check's would be, so the
    // count never lags behind what a screen shows.
    void takeCatalog(const CatalogResponse& catalog);

    // From the last check that worked.
    int count() const { return static_cast<int>(_updates.size()); }
    const std::vector<AvailableUpdate>& updates() const { return _updates; }
    int finishedChecks() const { return _finishedChecks; }

signals:
    // The count may have changed.
    void updatesChanged(int count);
    // Updates the previous checks had not found (each app and version told once): their names.
    void newUpdatesFound(const QStringList& appNames);
    // A check ended, well or not.
    void checked();

private:
    struct Result {
        std::optional<CatalogResponse> catalog;
        std::optional<std::string> token;
        std::vector<AvailableUpdate> updates;
    };

    void _take(Result result, bool fetched);
    void _installAvailable();

    RunningFlows* _flows;
    StateService _stateService;
    QTimer _timer;
    std::chrono::milliseconds _interval{0};
    bool _installAutomatically = false;
    bool _checking = false;
    int _finishedChecks = 0;
    std::optional<CatalogResponse> _catalog;
    std::optional<std::string> _token;
    std::vector<AvailableUpdate> _updates;
    // Apps and versions already told of.
    std::set<std::pair<std::string, std::string>> _told;
    // Apps and versions updated automatically in this run, well or not.
    std::set<std::pair<std::string, std::string>> _triedAutomatically;
};
