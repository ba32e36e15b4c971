/*
 * Guards one optional secret with a mutex, so threads can share the store; read returns a copy.
 */
#include "os/credential_store.h"

std::optional<std::string> MemoryCredentialStore::read() {
    std::lock_guard lock(_mutex);
    return _secret;
}

void MemoryCredentialStore::write(const std::string& secret) {
    std::lock_guard lock(_mutex);
    _secret = secret;
}

void MemoryCredentialStore::remove() {
    std::lock_guard lock(_mutex);
    _secret.reset();
}
