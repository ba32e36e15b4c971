/*
 * Downloads an app's file manifest and accepts it only after a chain of checks: status, digest,
 * parsing, archive digest and paths. The first check that fails ends fetch() with a reason in
 * place of a manifest, so callers handle refusals as results; a cancel alone is passed on as an
 * exception.
 */
#include "manifest/manifest_download.h"

#include <QString>

#include "cancel_token.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/win_path.h"

namespace {

// A manifest of a million files stays below this.
constexpr std::size_t kMaxManifestBytes = 256u << 20;

// Surrounding spaces and letter case in a catalog digest must not make it differ from a computed
// one. Absent text becomes empty, which fetch() treats as no manifest.
std::string folded(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text).trimmed().toLower().toStdString() : std::string();
}

}  // namespace

std::string ManifestDownload::unportablePath(const FileManifest& manifest) {
    for (const FileManifestEntry& file : manifest.files) {
        try {
            // A path passes only if the check returns it unchanged: one that would have to be
            // altered is refused just like one that throws.
            if (win_path::safeEntryName(file.path, '/') != file.path) return file.path;
        } catch (const InstallException&) {
            return file.path;
        }
    }
    return "";
}

ManifestDownload::Result ManifestDownload::fetch(const CatalogApp& app, HttpRequest request) {
    const std::string expected = folded(app.asset.manifestSha256);
    if (expected.empty()) return {std::nullopt, "the catalog names no file manifest"};
    request.method = "GET";
    request.url = urlOf(app.asset.downloadUrl);
    request.maxRedirects = 5;
    request.maxBodyBytes = kMaxManifestBytes;
    HttpResponse response;
    try {
        response = HttpClient::send(request);
    } catch (const OperationCanceled&) {
        // Caught ahead of the general handler, which would report a cancel as a failed fetch.
        throw;
    } catch (const std::exception& error) {
        return {std::nullopt,
                std::string("the file manifest could not be fetched: ") + error.what()};
    }
    if (response.status != 200) {
        return {std::nullopt,
                "the file manifest could not be fetched: " + std::to_string(response.status)};
    }
    Sha256 hash;
    hash.update(response.body.data(), response.body.size());
    // Compared over the raw body before parsing, so the parser sees only bytes that the catalog
    // vouches for.
    if (hash.hexDigest() != expected) {
        return {std::nullopt, "the file manifest does not match the catalog's digest"};
    }
    try {
        FileManifest manifest = FileManifest::fromJson(response.body);
        if (manifest.archiveSha256 != folded(app.asset.sha256)) {
            return {std::nullopt, "the file manifest is for another archive"};
        }
        if (const std::string path = unportablePath(manifest); !path.empty()) {
            return {std::nullopt, "the file manifest names the unusable path " + path};
        }
        return {std::move(manifest), ""};
    } catch (const FileManifestError& error) {
        return {std::nullopt, std::string("the file manifest is malformed: ") + error.what()};
    }
}
