#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "api_keys.h"
#include "digest_cache.h"
#include "server_config.h"

// The API keys as a running server knows them. config.json is looked at again (its size and
// modification time, at most once a second, and at once for a key or token it does not know)
// and its keys re-read when it changed, so keys added or revoked with `tovik-server keys` count
// without a restart. A config that turns invalid is reported and the keys read before stay.
class KeyRing {
public:
    // errors: where a refused config is reported.
    KeyRing(DataFolder folder, const std::vector<StoredApiKey>& keys, std::ostream& errors);

    std::optional<StoredApiKey> find(const std::string& key);
    bool holdsId(const std::string& id);

private:
    // now: look at the file whatever the time since the last look.
    std::shared_ptr<const ApiKeys> _current(bool now);

    DataFolder _folder;
    std::ostream& _errors;
    std::mutex _mutex;  // guards the fields below
    std::shared_ptr<const ApiKeys> _keys;
    std::optional<FileStamp> _stamp;
    std::chrono::steady_clock::time_point _lastLook;
};
