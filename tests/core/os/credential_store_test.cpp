// Runs against the real credential store: on Linux the Secret Service of the session
// (scripts/test starts a private D-Bus session with an unlocked gnome-keyring), on Windows the
// Credential Manager.
#include <gtest/gtest.h>

#include <QFile>

#include "os/credential_store.h"
#include "services/state_service.h"
#include "support/temp_dir.h"

namespace {

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session: run through scripts/test";
        }
#endif
        store = CredentialStore::system();
        store->remove();
    }
    void TearDown() override {
        if (store) store->remove();
    }
    std::shared_ptr<CredentialStore> store;
};

TEST_F(KeyringTest, WriteReadReplaceRemove) {
    EXPECT_FALSE(store->read());
    store->write("first-token");
    EXPECT_EQ(store->read(), "first-token");
    store->write("second \xC3\xBC token");
    EXPECT_EQ(store->read(), "second \xC3\xBC token");
    store->remove();
    EXPECT_FALSE(store->read());
    EXPECT_NO_THROW(store->remove());  // missing credential is no error
}

TEST_F(KeyringTest, LongTokenSurvives) {
#ifdef _WIN32
    // The most a Windows credential holds (CRED_MAX_CREDENTIAL_BLOB_SIZE); a longer one is
    // refused with a message that says so.
    EXPECT_THROW(store->write(std::string(2561, 'k')), std::exception);
    const std::string token(2560, 'k');
#else
    const std::string token(4096, 'k');
#endif
    store->write(token);
    EXPECT_EQ(store->read(), token);
}

TEST_F(KeyringTest, StateServiceKeepsTheTokenInTheKeyringOnly) {
    ScopedAppDataDir appData;
    StateService service;  // the system store
    AppState state = service.load();
    state.auth.jwt = "keyring-jwt-123";
    state.auth.role = "Developer";
    service.save(state);

    {
        QFile file(QString::fromStdString(appData.stateFile()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("keyring-jwt-123"));
    }
    EXPECT_EQ(store->read(), "keyring-jwt-123");
    EXPECT_EQ(StateService().load().auth.jwt, "keyring-jwt-123");

    service.save(state.copyWith(std::nullopt, StateAuth::guest()));
    EXPECT_FALSE(store->read());
    EXPECT_FALSE(StateService().load().auth.jwt);
}

}  // namespace
