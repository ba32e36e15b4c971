/*
 * Makes a throwaway certificate chain with OpenSSL: a self-signed authority, and a server
 * certificate signed with the authority's key. The keys and certificates live in memory only while
 * the constructor runs; what remains is three PEM files, whose paths the accessors of
 * TestCertificates give. The checked steps throw through require, so a test stops at the setup
 * instead of at a later handshake. ScopedTestCaBundle hands the authority's file to the HTTP
 * client and withdraws it when it goes.
 */
#include "support/test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "net/http_client_testing.h"

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

Key newKey() {
#ifdef _WIN32
    // Wine's certificate chain engine checks RSA signatures, not ECDSA ones.
    Key key(EVP_RSA_gen(2048));
#else
    Key key(EVP_EC_gen("P-256"));
#endif
    require(key != nullptr, "key generation");
    return key;
}

// The issuer in the context is what the authority key identifier is taken from. X509_add_ext puts
// in a copy, so the extension made here is still this function's to free.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "extension");
    require(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// A certificate for `subjectKey` named `commonName`, valid from a day ago for a day ahead,
// signed by `issuerKey` (itself when `issuer` is null).
Certificate newCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer,
                           EVP_PKEY* issuerKey, long serial) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    // X.509 counts versions from zero: 2 means v3, the version that allows extensions.
    require(X509_set_version(cert, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    require(X509_set_pubkey(cert, subjectKey) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tovik test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate takes its own name as issuer, so the name entries must be complete
    // by now.
    require(X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name) == 1,
            "issuer");
    X509* signer = issuer ? issuer : cert;
    // Order matters: "hash" is computed from the public key set above, and the authority key
    // identifier is copied from the signer's subject key identifier, which for the authority is
    // the one added here.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, or 0 on failure, hence the > 0.
    require(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

// Keeps the write's result until the file is closed, so that the throw on failure leaves no handle
// open.
template <typename Write>
void writePem(const std::string& path, Write write) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "opening a PEM file");
    const bool ok = write(file);
    std::fclose(file);
    require(ok, "writing a PEM file");
}

}  // namespace

TestCertificates::TestCertificates() {
    const Key caKey = newKey();
    const Certificate ca = newCertificate(caKey.get(), "Tovik test CA", nullptr, caKey.get(), 1);
    const Key serverKey = newKey();
    const Certificate server =
        newCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
    writePem(caBundle(), [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    writePem(serverCertificate(),
             [&](std::FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
    // this-> is needed because the local key hides the method of the same name. Without a cipher
    // the key is written unencrypted, so no passphrase is asked for.
    writePem(this->serverKey(), [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

ScopedTestCaBundle::ScopedTestCaBundle(const TestCertificates& certificates) {
    setHttpTestCaBundle(certificates.caBundle());
}

ScopedTestCaBundle::~ScopedTestCaBundle() { setHttpTestCaBundle(std::nullopt); }
