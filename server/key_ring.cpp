#include "key_ring.h"

namespace {

constexpr auto kLookInterval = std::chrono::seconds(1);

}  // namespace

KeyRing::KeyRing(DataFolder folder, const std::vector<StoredApiKey>& keys, std::ostream& errors)
    : _folder(std::move(folder)),
      _errors(errors),
      _keys(std::make_shared<const ApiKeys>(keys)),
      _stamp(FileStamp::of(_folder.configFile())),
      _lastLook(std::chrono::steady_clock::now()) {}

// A key or id not known yet is looked for again at once: another server sharing the folder
// may have read a key just added (and issued a token for it) before this one looked.
std::optional<StoredApiKey> KeyRing::find(const std::string& key) {
    if (auto found = _current(false)->find(key)) return found;
    return _current(true)->find(key);
}

bool KeyRing::holdsId(const std::string& id) {
    return _current(false)->holdsId(id) || _current(true)->holdsId(id);
}

std::shared_ptr<const ApiKeys> KeyRing::_current(bool now) {
    std::lock_guard lock(_mutex);
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - _lastLook < kLookInterval) return _keys;
    _lastLook = time;
    const auto stamp = FileStamp::of(_folder.configFile());
    if (stamp == _stamp) return _keys;
    _stamp = stamp;
    try {
        _keys = std::make_shared<const ApiKeys>(ServerConfig::load(_folder).apiKeys);
        _errors << "tovik-server: read the API keys of " << _folder.configFile() << " again"
                << std::endl;
    } catch (const ConfigError& error) {
        _errors << "tovik-server: kept the API keys read before: " << error.what() << std::endl;
    }
    return _keys;
}
