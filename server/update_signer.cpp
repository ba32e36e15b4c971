/*
 * Holds an Ed25519 private key and signs release statements with it. A key enters through
 * generate() or load(), the two ways to get a new signer, and save() writes it in the form load()
 * reads. signatureFile() builds the statement, passes it to sign() and encodes the result as text.
 * OpenSSL failures become std::runtime_error, and the signing methods leave the key unchanged.
 */
#include "update_signer.h"

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/update_signature.h"
#include "owner_only_file.h"

namespace {

// These deleters let unique_ptr release OpenSSL objects on each return and throw.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// The standard alphabet with "=" padding, not the URL form.
std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

}  // namespace

// Defined here because the header only forward-declares the key type. Copies of a signer share one
// key, and the last copy to go frees it.
void UpdateSigner::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

UpdateSigner UpdateSigner::generate() {
    const std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    // Must start as null: keygen then allocates the key, and ownership passes to the returned
    // signer.
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1) {
        throw std::runtime_error("cannot make an Ed25519 key");
    }
    return UpdateSigner(key);
}

UpdateSigner UpdateSigner::load(const std::string& pemFile) {
    const std::unique_ptr<BIO, BioFree> file(BIO_new_file(pemFile.c_str(), "rb"));
    if (!file) {
        throw std::runtime_error(pemFile + ": cannot be read: " + std::strerror(errno));
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        // Covers both a failed read and a key of another type, since EVP_PKEY_free accepts null.
        EVP_PKEY_free(key);
        throw std::runtime_error(pemFile +
                                 ": holds no Ed25519 private key (make one with "
                                 "`tovik-server keygen DIR`)");
    }
    return UpdateSigner(key);
}

void UpdateSigner::save(const std::string& pemFile) const {
    const std::unique_ptr<BIO, BioFree> memory(BIO_new(BIO_s_mem()));
    // No cipher is given, so the PEM is unencrypted and load() needs no passphrase.
    if (!memory || PEM_write_bio_PKCS8PrivateKey(memory.get(), _key.get(), nullptr, nullptr, 0,
                                                 nullptr, nullptr) != 1) {
        throw std::runtime_error("cannot encode the private key");
    }
    // `data` points into the BIO's own buffer, so it is valid only while `memory` lives; the write
    // happens before that ends.
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    writeOwnerOnlyFile(pemFile, std::string_view(data, static_cast<std::size_t>(size)));
}

std::string UpdateSigner::publicKeyBase64() const {
    unsigned char raw[UpdatePublicKey::kSize];
    // In: the room in `raw`; out: the bytes written. Anything but a full key is an error.
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(_key.get(), raw, &length) != 1 || length != sizeof raw) {
        throw std::runtime_error("cannot read the public key");
    }
    return base64(std::string(reinterpret_cast<const char*>(raw), length));
}

std::string UpdateSigner::sign(const std::string& message) const {
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    std::string signature(UpdateSignatureVerifier::kSignatureSize, '\0');
    // Also goes in as capacity and comes back as the size written, which must fill the signature
    // exactly.
    std::size_t length = signature.size();
    // Ed25519 hashes the message itself: no digest is named, and the message goes in whole.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, _key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.size()) {
        throw std::runtime_error("cannot sign with the update key");
    }
    return signature;
}

std::string UpdateSigner::signatureFile(const std::string& version, const std::string& platform,
                                        const std::string& sha256Hex) const {
    // What is signed is the statement holding the hash, not the package itself. 64 signature bytes
    // become 88 characters plus the line end.
    return base64(sign(updateSignatureStatement(version, platform, sha256Hex))) + "\n";
}
