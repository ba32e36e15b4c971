#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// The server's TLS settings: TLS 1.2 and 1.3 only, and with TLS 1.2 only forward-secret AEAD
// suites (ECDHE with AES-GCM or ChaCha20-Poly1305). The certificate chain and key are read
// from PEM files; reload() reads them again for new connections while open ones go on.
class TlsContext {
public:
    // Throws std::runtime_error naming the file and OpenSSL's reason.
    TlsContext(std::string certificateFile, std::string keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // A new SSL object for an accepted connection, on the current certificate.
    SSL* newSession() const;
    // Reads the files again; on failure throws and keeps the certificate in use.
    void reload();

private:
    static SSL_CTX* _load(const std::string& certificateFile, const std::string& keyFile);

    std::string _certificateFile;
    std::string _keyFile;
    mutable std::mutex _mutex;
    SSL_CTX* _context = nullptr;
};
