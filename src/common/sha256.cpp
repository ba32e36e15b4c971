/*
 * Takes an OpenSSL digest context through one init, any number of updates and one final. Byte
 * pieces and whole files feed the same context, so they can be mixed and count in the order of the
 * calls. A failed OpenSSL step becomes an exception.
 */
#include "common/sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "common/file_system_error.h"

Sha256::Sha256() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context, EVP_sha256(), nullptr) != 1) {
        // No destructor runs for a constructor that throws, so the context is freed here.
        // EVP_MD_CTX_free accepts null, which covers a failed allocation.
        EVP_MD_CTX_free(_context);
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(_context); }

void Sha256::update(const void* data, std::size_t size) {
    // An empty piece leaves the digest as it is and is not passed on, so data may be null then.
    if (size > 0 && EVP_DigestUpdate(_context, data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context, digest, &length) != 1) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: byte 0x3a gives "3", then "a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

std::int64_t Sha256::updateFromFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    std::vector<char> buffer(1 << 20);
    std::int64_t size = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            throw FileSystemError("Cannot read " + path + ": " + file.errorString().toStdString());
        }
        if (got == 0) break;
        update(buffer.data(), static_cast<std::size_t>(got));
        size += got;
    }
    return size;
}

std::string Sha256::ofFile(const std::string& path) {
    Sha256 hash;
    hash.updateFromFile(path);
    return hash.hexDigest();
}
