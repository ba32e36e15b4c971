#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Launcher packages signed by their publisher with Ed25519. The publisher signs a short
// statement that names the version, the platform and the package's SHA-256, so a signature
// made for one release cannot vouch for another (an older one, or another platform's). The key
// that signs never leaves the publisher; the launcher carries the public half, built in.

// The exact text that is signed, as bytes (no byte-order mark, "\n" line ends, the last line
// ended too):
//   tovik-launcher-update v1
//   version=<version exactly as the update document gives it>
//   platform=<platform identifier>
//   sha256=<64 lower-case hexadecimal digits>
std::string updateSignatureStatement(const std::string& version, const std::string& platform,
                                     const std::string& sha256Hex);

// An Ed25519 public key: 32 bytes.
class UpdatePublicKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<unsigned char, kSize>;

    explicit UpdatePublicKey(const Bytes& bytes) : _bytes(bytes) {}
    // Standard base64 of exactly 32 bytes (44 characters with the "=" padding), blanks around
    // it allowed; nullopt for anything else.
    static std::optional<UpdatePublicKey> fromBase64(std::string_view text);
    // The key this launcher was built with (the TOVIK_UPDATE_PUBLIC_KEY build option), or
    // nullopt when it was built without one. The build checks the key's form.
    static std::optional<UpdatePublicKey> builtIn();

    const Bytes& bytes() const { return _bytes; }
    std::string toBase64() const;
    bool operator==(const UpdatePublicKey&) const = default;

private:
    Bytes _bytes;
};

// Checks signatures with one public key (OpenSSL's EVP with EVP_PKEY_ED25519).
class UpdateSignatureVerifier {
public:
    static constexpr std::size_t kSignatureSize = 64;

    explicit UpdateSignatureVerifier(UpdatePublicKey key) : _key(key) {}

    // True when signature (64 raw bytes) is this key's signature of message.
    bool verifies(const std::string& message, const std::string& signature) const;

    // The signature file's content: the 64-byte signature in standard base64 on one line
    // (88 characters), with white space before and after it allowed. nullopt for anything else.
    static std::optional<std::string> decodeSignatureFile(const std::string& body);

private:
    UpdatePublicKey _key;
};
