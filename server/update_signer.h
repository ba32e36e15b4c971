#pragma once

#include <memory>
#include <string>

struct evp_pkey_st;

// The publisher's Ed25519 key for launcher updates (OpenSSL's EVP). It signs the statement of
// each release on the publisher's machine; the server that serves the release never holds it.
class UpdateSigner {
public:
    // A new key from the system's random source.
    static UpdateSigner generate();
    // A PKCS#8 PEM private key file as `save` writes it; throws std::runtime_error naming the
    // file when it cannot be read or holds no Ed25519 private key.
    static UpdateSigner load(const std::string& pemFile);

    // Writes the private key as PKCS#8 PEM into a new file that only its owner can read or
    // write from its creation on; never replaces an existing file. Throws std::runtime_error.
    void save(const std::string& pemFile) const;

    // The 32-byte public key in standard base64, as the launcher's build option takes it.
    std::string publicKeyBase64() const;
    // The 64-byte Ed25519 signature of message.
    std::string sign(const std::string& message) const;
    // The signature file of a launcher package: the signature of the package's statement in
    // standard base64 on one line.
    std::string signatureFile(const std::string& version, const std::string& platform,
                              const std::string& sha256Hex) const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    explicit UpdateSigner(evp_pkey_st* key) : _key(key, KeyFree{}) {}

    std::shared_ptr<evp_pkey_st> _key;
};
