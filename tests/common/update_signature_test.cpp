/*
 * Checks the signing of launcher updates from the statement text through key and signature to the
 * signature file. UpdateSigner plays the publisher: it makes a fresh key pair, signs a statement
 * and writes the signature file, while the verifier, built from the public key alone, has to
 * accept that statement and refuse altered ones. The parsers for keys and signature files are then
 * fed near misses that differ in length, padding or alphabet.
 */
#include "common/update_signature.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "update_signer.h"

namespace {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(UpdateSignatureStatement, NamesTheFormVersionPlatformAndDigestOnLinesOfTheirOwn) {
    // The last line ends in a newline too. The signature covers these exact bytes, so a change of
    // order or line ending breaks verification.
    EXPECT_EQ(updateSignatureStatement("1.4.0+12", "windows-x64", kDigest),
              "tovik-launcher-update v1\n"
              "version=1.4.0+12\n"
              "platform=windows-x64\n"
              "sha256=" +
                  kDigest + "\n");
}

// A signature made by the publisher's side verifies with the key it prints, and only for the
// statement it signed.
TEST(UpdateSignatureVerifier, AcceptsThePublishersSignatureOfTheStatementAlone) {
    const UpdateSigner publisher = UpdateSigner::generate();
    const auto key = UpdatePublicKey::fromBase64(publisher.publicKeyBase64());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->toBase64(), publisher.publicKeyBase64());
    const UpdateSignatureVerifier verifier(*key);
    const std::string statement = updateSignatureStatement("2.0", "linux-x64", kDigest);
    const std::string signature = publisher.sign(statement);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(verifier.verifies(statement, signature));

    std::string flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    EXPECT_FALSE(verifier.verifies(statement, flipped));
    EXPECT_FALSE(verifier.verifies(statement + " ", signature));
    EXPECT_FALSE(verifier.verifies(statement, signature.substr(0, 63)));
    EXPECT_FALSE(verifier.verifies(statement, signature + "x"));
    EXPECT_FALSE(verifier.verifies(statement, ""));
    const UpdateSigner stranger = UpdateSigner::generate();
    EXPECT_FALSE(verifier.verifies(statement, stranger.sign(statement)));
}

TEST(UpdateSignatureFile, IsOneLineOfBase64OfSixtyFourBytes) {
    const UpdateSigner publisher = UpdateSigner::generate();
    const std::string file = publisher.signatureFile("2.0", "linux-x64", kDigest);
    // 64 bytes take 22 groups of four base64 characters, 88 with the "==" padding; the newline
    // makes 89.
    EXPECT_EQ(file.size(), 89u);
    EXPECT_EQ(file.back(), '\n');
    const auto decoded = UpdateSignatureVerifier::decodeSignatureFile(file);
    ASSERT_TRUE(decoded.has_value());
    // Holds only if signing the same statement twice gives the same bytes.
    EXPECT_EQ(*decoded, publisher.sign(updateSignatureStatement("2.0", "linux-x64", kDigest)));

    const std::string line = file.substr(0, 88);
    EXPECT_TRUE(UpdateSignatureVerifier::decodeSignatureFile(" \r\n" + line + "\r\n\t "));
    // Blanks around the line are accepted, but not within it. "A=" in place of "==" keeps the
    // right length of 88 yet stands for 65 bytes, and "-" belongs to the URL-safe alphabet.
    for (const std::string& bad :
         {line.substr(0, 87), line + "A", line.substr(0, 44) + "\n" + line.substr(44),
          line.substr(0, 86) + "A=", std::string(1, '-') + line.substr(1), std::string(88, '=')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UpdateSignatureVerifier::decodeSignatureFile(bad).has_value());
    }
    // The raw 64 bytes are not the format.
    EXPECT_FALSE(UpdateSignatureVerifier::decodeSignatureFile(*decoded).has_value());
}

TEST(UpdatePublicKey, IsStrictBase64OfThirtyTwoBytes) {
    const std::string good = "w9b/W6xhlBJ+KSwaye+bKQKRpOR17hfAanHUR/R3RWA=";
    ASSERT_TRUE(UpdatePublicKey::fromBase64(good).has_value());
    EXPECT_EQ(UpdatePublicKey::fromBase64("  " + good + "\n")->toBase64(), good);
    // 32 bytes make 44 characters ending in one "=". Length alone proves nothing: "==" at the end
    // leaves 31 bytes, and 44 times "A" gives 33.
    for (const std::string& bad :
         {std::string(), good.substr(0, 43), good.substr(0, 43) + "B=",  // not canonical
          "x" + good, good.substr(0, 42) + "==", std::string(44, 'A'),
          good.substr(0, 20) + "-" + good.substr(21), QByteArray(33, 'k').toBase64().toStdString(),
          QByteArray(31, 'k').toBase64().toStdString()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UpdatePublicKey::fromBase64(bad).has_value());
    }
}

// The key the build was configured with (TOVIK_UPDATE_PUBLIC_KEY) reads at start.
TEST(UpdatePublicKey, TheBuiltInKeyReads) { EXPECT_NO_THROW(UpdatePublicKey::builtIn()); }

}  // namespace
