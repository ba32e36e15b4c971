/*
 * Decides whether a launcher update may be taken, by version order and by the publisher's
 * signature. Both checks return at once without a publisher key and otherwise report a refusal by
 * throwing, so a normal return means go on.
 */
#include "services/update_trust.h"

#include <QString>

#include "errors.h"
#include "services/client_update_service.h"
#include "services/launcher_version.h"

UpdateTrust UpdateTrust::builtIn() {
    return UpdateTrust(UpdatePublicKey::builtIn(), [] { return ClientUpdateService::runningVersion(); });
}

UpdateTrust::UpdateTrust(std::optional<UpdatePublicKey> publisherKey, CurrentVersion currentVersion)
    : _publisherKey(publisherKey), _currentVersion(std::move(currentVersion)) {}

void UpdateTrust::refuseDowngrade(const std::string& latestVersion) const {
    if (!_publisherKey) return;
    // Without a version callback, the offered version must order above 0.0.0.
    const std::string current = _currentVersion ? _currentVersion() : "0.0.0";
    // Equal counts as refused: with 1.4.0 running, an offered 1.4.0 compares as 0 and throws.
    if (compareVersions(latestVersion, current) <= 0) {
        throw PlainException("Refusing update to an older or equal version " + latestVersion +
                             " (this is " + current + ")");
    }
}

void UpdateTrust::checkSignature(const std::optional<std::string>& signatureFile,
                                 const std::string& version, const std::string& platform,
                                 const std::string& sha256Hex) const {
    if (!_publisherKey) return;
    if (!signatureFile || QString::fromStdString(*signatureFile).trimmed().isEmpty()) {
        throw PlainException(missingMessage());
    }
    const auto signature = UpdateSignatureVerifier::decodeSignatureFile(*signatureFile);
    // An undecodable signature stops here before it is dereferenced. The statement is rebuilt from
    // the caller's version, platform and digest, so a signature made for other values fails.
    if (!signature ||
        !UpdateSignatureVerifier(*_publisherKey)
             .verifies(updateSignatureStatement(version, platform, sha256Hex), *signature)) {
        throw PlainException(invalidMessage());
    }
}
