#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

// The operating system's per-user credential store, holding the login token under the target
// "TovikLauncher/jwt". Calls may block (D-Bus, keyring unlock): never call them on the UI thread.
// There is no plaintext fallback. A store that refuses (locked, denied, broken) makes each call
// throw. A system without any store (no D-Bus session, no Secret Service) holds no token: read
// gives nothing, remove succeeds, and write throws CredentialStoreUnavailable.
class CredentialStore {
public:
    static constexpr const char* kTarget = "TovikLauncher/jwt";

    virtual ~CredentialStore() = default;
    // The stored secret, or nothing when no credential exists. Throws when the store fails.
    virtual std::optional<std::string> read() = 0;
    // Creates or replaces the credential.
    virtual void write(const std::string& secret) = 0;
    // Deletes the credential; a missing credential is no error.
    virtual void remove() = 0;

    // The store of this operating system (libsecret on Linux, Credential Manager on Windows).
    static std::shared_ptr<CredentialStore> system();
};

// No credential store exists on this system, so the login token cannot be kept.
class CredentialStoreUnavailable : public std::runtime_error {
public:
    // `reason` is the system's detail ("Could not connect: No such file or directory").
    explicit CredentialStoreUnavailable(const std::string& reason)
        : std::runtime_error("Cannot keep the login token: no credential store is available (" +
                             reason + ")") {}
};

// Keeps the secret in memory, for tests that are not about the store.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read() override;
    void write(const std::string& secret) override;
    void remove() override;

private:
    std::mutex _mutex;
    std::optional<std::string> _secret;
};
