#pragma once

#include <optional>
#include <string>

#include "common/file_manifest.h"
#include "models/catalog.h"
#include "net/http_client.h"

// The file manifest that the catalog names for an app's archive: fetched from the archive's
// URL + ".manifest.json" and trusted only when its SHA-256 is the catalog's `manifestSha256` and
// it describes the catalog's archive (same digest), so the chain of trust is the catalog's own:
// catalog, manifest, each file.
class ManifestDownload {
public:
    struct Result {
        std::optional<FileManifest> manifest;
        // Why there is none: shown in the log and, where a full download follows, said so.
        std::string refusal;
    };

    static std::string urlOf(const std::string& archiveUrl) {
        return archiveUrl + ".manifest.json";
    }

    // `request`: the template (token, download budget, cancel) for the manifest's GET; its URL
    // is set here. Never throws but for OperationCanceled.
    static Result fetch(const CatalogApp& app, HttpRequest request);

    // Whether every path of the manifest is one the launcher would unpack as it is (Windows
    // rules included); "" when it is, else the first that is not.
    static std::string unportablePath(const FileManifest& manifest);
};
