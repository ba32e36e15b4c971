/*
 * Turns a presented key into its SHA-256 and looks that digest up among the configured ones, so no
 * stored key is ever needed in the clear. Role lookups go through the same search.
 */
#include "api_keys.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "common/sha256.h"
#include "text_util.h"

std::string ApiKeys::generate() { return "tvk_" + text_util::randomHex(32); }

std::string ApiKeys::digestOf(const std::string& key) {
    // The keys are 256-bit random values, so a plain SHA-256 is enough to make the stored
    // form useless to whoever reads the config.
    Sha256 digest;
    digest.update(key.data(), key.size());
    return digest.hexDigest();
}

std::optional<std::string> ApiKeys::roleOf(const std::string& key) const {
    const auto stored = find(key);
    if (!stored) return std::nullopt;
    return stored->role;
}

std::optional<StoredApiKey> ApiKeys::find(const std::string& key) const {
    // An empty key is refused before it is hashed, so it can't match an entry.
    if (key.empty()) return std::nullopt;
    const std::string digest = digestOf(key);
    std::optional<StoredApiKey> found;
    for (const StoredApiKey& stored : _keys) {
        // Equal sizes keep CRYPTO_memcmp inside both buffers. The test of found comes last, so
        // entries after a match are still compared; of two equal digests the first wins.
        if (stored.sha256.size() == digest.size() &&
            CRYPTO_memcmp(stored.sha256.data(), digest.data(), digest.size()) == 0 && !found) {
            found = stored;
        }
    }
    return found;
}

bool ApiKeys::holdsId(const std::string& id) const {
    return std::any_of(_keys.begin(), _keys.end(),
                       [&](const StoredApiKey& stored) { return idOf(stored) == id; });
}
