/*
 * Reads the update document into a record, checking the root and the keys it does not keep before
 * filling any field.
 */
#include "models/client_update_model.h"

#include "models/json_read.h"

ClientUpdateInfo ClientUpdateInfo::fromJson(const nlohmann::ordered_json& object) {
    json_read::requireObject(object, "update document");
    // Read but unused: checked only so that a malformed document is refused whole.
    json_read::optString(object, "publishedAt");
    json_read::optString(object, "releaseNotes");

    ClientUpdateInfo info;
    info.latestVersion = json_read::string(object, "latestVersion", "");
    // Absent stays distinct from "" here, while a missing proxy address below becomes "".
    info.downloadUrl = json_read::optString(object, "downloadUrl");
    info.sha256Url = json_read::optString(object, "sha256Url");
    info.proxyDownloadUrl = json_read::string(object, "proxyDownloadUrl", "");
    info.proxySha256Url = json_read::string(object, "proxySha256Url", "");
    return info;
}
