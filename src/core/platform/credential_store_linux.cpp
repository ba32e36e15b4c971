// libsecret (the freedesktop Secret Service). Kept free of Qt headers: glib's headers clash
// with Qt's keywords.
#include <libsecret/secret.h>

#include <stdexcept>

#include "platform/credential_store.h"

namespace {

// Built once, on the first call, and shared by read, write and remove, which must agree on schema
// and target to reach the same item. The zeroed struct leaves a null name after "target", which
// ends the attribute list.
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

// Takes ownership of error: its text is copied into message before g_error_free ends its life. A
// null error is allowed and gives "unknown error".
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
        gchar* secret = secret_password_lookup_sync(tokenSchema(), nullptr, &error, "target",
                                                    kTarget, nullptr);
        if (error) throwError("read the token", error);
        // Null without an error means that no item is stored, which is an empty result and not a
        // failure.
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
        if (error || !ok) throwError("store the token", error);
    }

    void remove() override {
        GError* error = nullptr;
        // The ignored return value tells whether something was removed, so deleting an absent
        // token succeeds quietly.
        secret_password_clear_sync(tokenSchema(), nullptr, &error, "target", kTarget, nullptr);
        if (error) throwError("delete the token", error);
    }
};

}  // namespace

std::shared_ptr<CredentialStore> CredentialStore::system() {
    return std::make_shared<SecretServiceCredentialStore>();
}
