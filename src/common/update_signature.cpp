/*
 * Checks an Ed25519 signature over a short text that binds an update's version, platform and file
 * hash together. Key and signature arrive as base64 and pass through one strict decoder, which
 * gives raw bytes or nothing. The verifier then takes the statement and the raw signature; a
 * mismatch is false, while a crypto library that cannot do the work throws.
 */
#include "common/update_signature.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims the ends alone, so a final newline in a signature file does no harm; a blank inside the
// text is left for the decoder to refuse.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Strict standard base64 of exactly `size` bytes: the padded length, only the base64
// alphabet, and the canonical form (re-encoding gives the same text), so one signature or key
// has one spelling.
std::optional<QByteArray> decodeBase64(std::string_view text, std::size_t size) {
    text = withoutBlanks(text);
    // Each group of 3 bytes, full or not, takes 4 characters: for 32 bytes, 34 / 3 * 4 = 44.
    if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
    const QByteArray encoded(text.data(), static_cast<qsizetype>(text.size()));
    const auto result =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // The last group of a 32-byte value has 18 bits for 16, so more than one spelling could stand
    // for the same bytes; comparing with the re-encoded text admits just one.
    if (!result || static_cast<std::size_t>(result.decoded.size()) != size ||
        result.decoded.toBase64() != encoded) {
        return std::nullopt;
    }
    return result.decoded;
}

// With these deleters unique_ptr frees the OpenSSL objects on every way out, the throws included.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// Signer and verifier must build this text byte for byte alike, down to the last newline and the
// case of the hash digits. A change here makes existing signatures fail.
std::string updateSignatureStatement(const std::string& version, const std::string& platform,
                                     const std::string& sha256Hex) {
    return "tovik-launcher-update v1\nversion=" + version + "\nplatform=" + platform +
           "\nsha256=" + sha256Hex + "\n";
}

std::optional<UpdatePublicKey> UpdatePublicKey::fromBase64(std::string_view text) {
    const auto decoded = decodeBase64(text, kSize);
    if (!decoded) return std::nullopt;
    Bytes bytes;
    // No length check is needed: decodeBase64 returned exactly kSize bytes.
    std::copy(decoded->begin(), decoded->end(), bytes.begin());
    return UpdatePublicKey(bytes);
}

std::optional<UpdatePublicKey> UpdatePublicKey::builtIn() {
#ifdef TOVIK_UPDATE_PUBLIC_KEY
    // Decoded on the first call and kept for later ones.
    static const std::optional<UpdatePublicKey> key = fromBase64(TOVIK_UPDATE_PUBLIC_KEY);
    // The build refuses a malformed key; should one get through, no update can be verified
    // rather than every update being taken unchecked.
    if (!key) throw std::logic_error("the built-in update key is not base64 of 32 bytes");
    return key;
#else
    // A build without a key gives nothing, which callers can tell from a malformed key, as that
    // throws.
    return std::nullopt;
#endif
}

std::string UpdatePublicKey::toBase64() const {
    return QByteArray(reinterpret_cast<const char*>(_bytes.data()), kSize).toBase64().toStdString();
}

bool UpdateSignatureVerifier::verifies(const std::string& message,
                                       const std::string& signature) const {
    // Expects the raw bytes from decodeSignatureFile, not base64; any other length is a plain
    // false.
    if (signature.size() != kSignatureSize) return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, _key.bytes().data(), _key.bytes().size()));
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!key || !context) throw std::runtime_error("Ed25519 is not available");
    // Ed25519 hashes the message itself: no digest is named, and the message goes in whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        throw std::runtime_error("Ed25519 is not available");
    }
    // The call gives 1 for a match alone; 0 and negative error values both become false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> UpdateSignatureVerifier::decodeSignatureFile(const std::string& body) {
    const auto decoded = decodeBase64(body, kSignatureSize);
    if (!decoded) return std::nullopt;
    // The string holds raw bytes, zeros possibly among them, so its size counts and it must not be
    // handled as a C string.
    return decoded->toStdString();
}
