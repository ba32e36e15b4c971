/*
 * Builds an OpenSSL server context from a certificate and key file and hands out sessions from it.
 * _load makes a complete context or throws, and both the constructor and reload() go through it.
 * The mutex guards the context pointer, which newSession() reads and reload() swaps.
 */
#include "tls_context.h"

#include <openssl/err.h>

namespace {

// Takes the oldest queued error, usually the root cause, and clears the rest so that a later
// failure does not report a stale one.
std::string openSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Mozilla's "intermediate" list: ECDHE key exchange, AEAD ciphers.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

// _load gets the members, not the parameters, which are already moved from. This relies on
// _context being declared after both paths.
TlsContext::TlsContext(std::string certificateFile, std::string keyFile)
    : _certificateFile(std::move(certificateFile)),
      _keyFile(std::move(keyFile)),
      _context(_load(_certificateFile, _keyFile)) {}

TlsContext::~TlsContext() { SSL_CTX_free(_context); }

SSL_CTX* TlsContext::_load(const std::string& certificateFile, const std::string& keyFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) throw std::runtime_error("cannot set up TLS: " + openSslReason());
    const auto fail = [&](const std::string& what) {
        // Read before the context is freed, so that the cleanup cannot disturb the error queue.
        const std::string reason = openSslReason();
        SSL_CTX_free(context);
        throw std::runtime_error(what + ": " + reason);
    };
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(
        context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // SSL_write may report part of a buffer as written, and a retry may pass the same data at
    // another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // This list governs TLS 1.2; OpenSSL configures TLS 1.3 suites separately.
    if (SSL_CTX_set_cipher_list(context, kTls12Suites) != 1) fail("cannot set the TLS 1.2 suites");
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        fail(certificateFile + ": not a usable certificate (PEM)");
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        fail(keyFile + ": not a usable private key (PEM)");
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        fail(keyFile + ": does not belong to the certificate in " + certificateFile);
    }
    return context;
}

SSL* TlsContext::newSession() const {
    // SSL_new takes its own reference to the context. The lock keeps reload() from freeing the
    // context between reading the pointer and taking that reference.
    std::lock_guard lock(_mutex);
    return SSL_new(_context);
}

void TlsContext::reload() {
    // Loaded before locking, so file reading does not hold up newSession(), and a throw leaves
    // _context untouched.
    SSL_CTX* fresh = _load(_certificateFile, _keyFile);
    std::lock_guard lock(_mutex);
    // Sessions made from the old context hold their own reference to it.
    SSL_CTX_free(_context);
    _context = fresh;
}
