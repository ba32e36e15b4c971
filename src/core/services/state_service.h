#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/state_model.h"
#include "os/credential_store.h"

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
    // The folders the flows use: the settings' own, or the defaults when a setting is empty
    // (a document written by hand or by an older version may hold "").
    std::string installRootDirOf(const StateSettings& settings) const;
    std::string downloadsDirOf(const StateSettings& settings) const;
    std::string getStateDirectory();

    // The state, creating the default one when the file is missing or not a state document
    // (an unreadable document is first kept aside as state.json.bad, .bad.1, ...).
    // Throws when the file cannot be read or is not UTF-8, and FileSystemError when an
    // unreadable document cannot be kept aside: the file is then left untouched.
    AppState load();
    // Writes the whole document atomically; the token goes to the credential store (unless the
    // state could not read it at load: then the stored credential is left as it is). Throws
    // FileSystemError with the system's reason when the file cannot be written; the old file
    // then stays exactly as it was.
    void save(const AppState& state);

    // Load, change and save as one unit for every launcher process on the machine (a lock for
    // this process's threads and the lock file "state.lock" in the base folder), so that no
    // writer's change is lost between another's load and save. Returns the saved state.
    // load() and save() take the same turn.
    AppState update(const std::function<AppState(const AppState&)>& change);

    // The fall-back to guest after the server refused `refusedToken`: in one load-change-save,
    // the auth section becomes guest only while it still holds that token, so that a login made
    // since the refused request stays. Returns whether it fell back (nothing is written when
    // not).
    bool fallBackToGuest(const std::optional<std::string>& refusedToken);

    // Deletes the temporary files that a save cut short (a crash, a kill) left beside
    // state.json; returns their paths. Call it only when no flow of any launcher process runs.
    std::vector<std::string> removeTemporaryFiles();

private:
    std::string _getStatePath();
    AppState _defaultState() const;
    AppState _loadLocked();
    void _saveLocked(const AppState& state);
    void _keepAside(const std::string& path) const;

    std::shared_ptr<CredentialStore> _credentials;
    std::optional<std::string> _statePath;
};
