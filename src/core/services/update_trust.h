#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/update_signature.h"

// What a launcher update is trusted on besides its digest. With a publisher key, every package
// must carry that key's signature of its statement, and only a version newer than the running
// one is taken, so that an old, validly signed package cannot be pushed back. Without one, the
// digest alone is checked, as by a launcher built without a key.
class UpdateTrust {
public:
    using CurrentVersion = std::function<std::string()>;

    // The built-in key, when there is one, and the running launcher's version.
    static UpdateTrust builtIn();
    // The publisher's key and the version that a run must be newer than (called once per run).
    UpdateTrust(std::optional<UpdatePublicKey> publisherKey, CurrentVersion currentVersion);

    bool requiresSignature() const { return _publisherKey.has_value(); }

    // With a key: throws PlainException "Refusing update to an older or equal version <latest>
    // (this is <current>)" unless latestVersion orders above the running version.
    void refuseDowngrade(const std::string& latestVersion) const;
    // With a key: throws PlainException "Update signature missing" when signatureFile is
    // nullopt or blank, "Update signature invalid" when it is not the key's signature of the
    // statement for version, platform and the package's digest.
    void checkSignature(const std::optional<std::string>& signatureFile, const std::string& version,
                        const std::string& platform, const std::string& sha256Hex) const;

    static const char* missingMessage() { return "Update signature missing"; }
    static const char* invalidMessage() { return "Update signature invalid"; }

private:
    std::optional<UpdatePublicKey> _publisherKey;
    CurrentVersion _currentVersion;
};
