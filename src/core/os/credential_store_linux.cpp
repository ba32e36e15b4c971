// libsecret (the freedesktop Secret Service). Kept free of Qt headers: glib's headers clash
// with Qt's keywords.
#include <libsecret/secret.h>

#include <stdexcept>

#include "os/credential_store.h"

namespace {

const SecretSchema* tokenSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.tovik.Launcher.Token";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// No store at all, as opposed to one that refuses: the session bus cannot be reached, or no
// program on it provides (or can be started to provide) the Secret Service. A timeout or a
// dismissed prompt is a store that did not answer, not a missing one.
bool isStoreMissing(const GError* error) {
    if (!error) return false;
    if (error->domain == G_IO_ERROR) {
        return error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED;
    }
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

std::string messageOf(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

[[noreturn]] void throwError(const char* action, GError* error) {
    std::string message = std::string("Credential store: cannot ") + action + ": " +
                          (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    throw std::runtime_error(message);
}

class SecretServiceCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read() override {
        GError* error = nullptr;
        gchar* secret =
            secret_password_lookup_sync(tokenSchema(), nullptr, &error, "target", kTarget, nullptr);
        if (isStoreMissing(error)) {
            // Nothing can have been stored where there is no store.
            g_error_free(error);
            return std::nullopt;
        }
        if (error) throwError("read the token", error);
        if (!secret) return std::nullopt;
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    void write(const std::string& secret) override {
        GError* error = nullptr;
        gboolean ok = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT,
                                                 "Tovik Launcher token", secret.c_str(), nullptr,
                                                 &error, "target", kTarget, nullptr);
        if (isStoreMissing(error)) {
            const std::string reason = messageOf(error);
            g_error_free(error);
            throw CredentialStoreUnavailable(reason);
        }
        if (error || !ok) throwError("store the token", error);
    }

    void remove() override {
        GError* error = nullptr;
        secret_password_clear_sync(tokenSchema(), nullptr, &error, "target", kTarget, nullptr);
        if (isStoreMissing(error)) {
            // A token that cannot be there is gone already.
            g_error_free(error);
            return;
        }
        if (error) throwError("delete the token", error);
    }
};

}  // namespace

std::shared_ptr<CredentialStore> CredentialStore::system() {
    return std::make_shared<SecretServiceCredentialStore>();
}
