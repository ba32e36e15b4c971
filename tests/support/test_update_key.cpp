/*
 * Gives the tests the signer for launcher updates and works out, by comparing public keys in
 * Base64, whether the built-in key is the signer's.
 */
#include "support/test_update_key.h"

#include "common/update_signature.h"

std::string testUpdateKeyFile() {
    return std::string(TOVIK_TEST_UPDATE_KEY_DIR) + "/private_key.pem";
}

const UpdateSigner& testUpdateSigner() {
    // Loaded on the first call and shared afterwards, so the returned reference stays valid until
    // the program exits.
    static const UpdateSigner signer = UpdateSigner::load(testUpdateKeyFile());
    return signer;
}

BuiltInUpdateKey builtInUpdateKey() {
    const auto key = UpdatePublicKey::builtIn();
    if (!key) return BuiltInUpdateKey::None;
    return key->toBase64() == testUpdateSigner().publicKeyBase64() ? BuiltInUpdateKey::Test
                                                                   : BuiltInUpdateKey::Other;
}

std::string whyTheBuiltLauncherCannotBeUpdated() {
    if (builtInUpdateKey() != BuiltInUpdateKey::Other) return "";
    return "built with a publisher's update key (TOVIK_UPDATE_PUBLIC_KEY): the tests can sign "
           "updates only for a launcher built with the test key or without one";
}
