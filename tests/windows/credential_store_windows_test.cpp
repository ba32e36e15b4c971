/*
 * Exercises the stored login token against the real Windows Credential Manager, so the tests share
 * one entry of the user's account and remove it when they finish. Most go through the store's own
 * write, read and remove; one reads the entry back with the Windows API to check how it is laid
 * out. The size tests sit on both sides of the limit, at 2560 and 2561 bytes.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <stdexcept>
#include <string>

#include "os/credential_store.h"
#include "test_harness.h"

namespace {

// The Credential Manager's limit for a secret (the SDK's CRED_MAX_CREDENTIAL_BLOB_SIZE).
constexpr std::size_t kMaxSecretBytes = 5 * 512;

// A token of `size` bytes that is not a repetition, so a cut or shifted copy cannot pass.
std::string tokenOfSize(std::size_t size) {
    std::string token;
    for (std::size_t i = 0; token.size() < size; ++i) {
        // The steps of 7 give A, H, O for i = 0, 1, 2. The i / 26 part moves each following run of
        // 26 on by one letter, so i = 26 gives B, not A again.
        token += static_cast<char>('A' + (i * 7 + i / 26) % 26);
    }
    return token;
}

}  // namespace

TEST_CASE(credentialWriteReadReplaceDelete) {
    auto store = CredentialStore::system();
    // An entry left by an earlier run would break the next check, so the test starts by removing
    // it.
    store->remove();
    CHECK(!store->read().has_value());

    store->write("eyJ.first.token");
    CHECK_EQ(store->read().value_or("<none>"), std::string("eyJ.first.token"));

    store->write("eyJ.second");
    CHECK_EQ(store->read().value_or("<none>"), std::string("eyJ.second"));

    store->remove();
    CHECK(!store->read().has_value());
    // Deleting what is not there is no error.
    store->remove();
    CHECK(!store->read().has_value());
}

TEST_CASE(credentialIsOneLocalGenericCredentialHoldingUtf8Bytes) {
    auto store = CredentialStore::system();
    const std::string token = "t\xC3\xB6ken-\xE2\x82\xAC";  // "töken-€"
    store->write(token);
    // The second write must replace the first entry, not add another; the count of 1 below depends
    // on it.
    store->write(token);

    PCREDENTIALW credential = nullptr;
    REQUIRE(CredReadW(L"TovikLauncher/jwt", CRED_TYPE_GENERIC, 0, &credential));
    CHECK_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    CHECK_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    // Comparing raw bytes with the blob's own length shows that the token is stored as UTF-8,
    // without a terminator or a change to UTF-16.
    CHECK_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                         credential->CredentialBlobSize),
             token);
    CredFree(credential);

    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    REQUIRE(CredEnumerateW(L"TovikLauncher/*", 0, &count, &found));
    CHECK_EQ(count, static_cast<DWORD>(1));
    CredFree(found);

    CHECK_EQ(store->read().value_or("<none>"), token);
    store->remove();
}

TEST_CASE(credentialHoldsTokenOfTheFullBlobSize) {
    auto store = CredentialStore::system();
    const std::string token = tokenOfSize(kMaxSecretBytes);
    REQUIRE(token.size() == 2560);
    store->write(token);
    CHECK(store->read() == token);
    store->remove();
}

TEST_CASE(credentialRefusesLongerTokenWithoutShowingIt) {
    auto store = CredentialStore::system();
    store->write("kept");
    const std::string token = tokenOfSize(kMaxSecretBytes + 1);
    bool thrown = false;
    try {
        store->write(token);
    } catch (const std::runtime_error& error) {
        thrown = true;
        const std::string message = error.what();
        CHECK(message.find("2561") != std::string::npos);
        // The error may name the size but not the secret, so even the token's first 16 characters
        // must be missing from it.
        CHECK(message.find(token.substr(0, 16)) == std::string::npos);
    }
    CHECK(thrown);
    // A refused write leaves the stored token as it was.
    CHECK_EQ(store->read().value_or("<none>"), std::string("kept"));
    store->remove();
}
