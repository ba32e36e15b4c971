#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/state_model.h"
#include "platform/credential_store.h"

// The current UTC time as 2024-03-05T07:08:09Z.
std::string nowIso();
// A moment in the same form: UTC, whole seconds, the fraction dropped rather than rounded.
std::string isoTimestamp(std::chrono::system_clock::time_point moment);

// Reads and writes state.json in the launcher's base folder, and keeps the login token in the
// credential store. Each owner has its own instance; the file is where instances meet.
// Blocking: call it off the UI thread.
class StateService {
public:
    explicit StateService(std::shared_ptr<CredentialStore> credentials = CredentialStore::system());

    std::string getLauncherBaseDir() const;
    std::string getDefaultInstallRootDir() const;
    std::string getDefaultDownloadsDir() const;
    std::string getStateDirectory();

    // The state, creating the default one when the file is missing or not a state document
    // (an unreadable document is first kept aside as state.json.bad, .bad.1, ...).
    // Throws when the file cannot be read or is not UTF-8.
    AppState load();
    // Writes the whole document atomically; the token goes to the credential store.
    void save(const AppState& state);

    // Load, change and save as one unit for the whole process, so that no writer's change is
    // lost between another's load and save. Returns the saved state.
    AppState update(const std::function<AppState(const AppState&)>& change);

private:
    std::string _getStatePath();
    AppState _defaultState() const;
    AppState _loadLocked();
    void _saveLocked(const AppState& state);
    void _keepAside(const std::string& path) const;

    std::shared_ptr<CredentialStore> _credentials;
    std::optional<std::string> _statePath;
};
