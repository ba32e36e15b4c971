#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/state_model.h"

// The catalog the server publishes for this platform and user. Readers are lenient about
// absence (a missing key or null takes the default) and strict about type: a present value of
// another JSON type throws JsonTypeError and no part of the document is kept. Keys not read
// are ignored. The launcher never writes a catalog, so the records have no writer.

// `user`: its `role` is type-checked only; nothing is kept.
struct CatalogUser {
    static CatalogUser fromJson(const Json& object);
};

// `client`: its `platform` is type-checked only; nothing is kept.
struct CatalogClient {
    static CatalogClient fromJson(const Json& object);
};

struct CatalogLatest {
    std::string version;

    static CatalogLatest fromJson(const Json& object);
    bool operator==(const CatalogLatest&) const = default;
};

struct CatalogInstall {
    std::optional<std::string> workingDir;
    // The array as the document gave it: its elements are only checked when copied, so that
    // one application's bad arguments fail its install, not the whole catalog.
    Json args = Json::array();
    std::optional<std::string> executable;

    static CatalogInstall fromJson(const Json& object);
    // The arguments as texts; throws JsonTypeError when an element is not a string.
    std::vector<std::string> argsList() const;
    bool operator==(const CatalogInstall&) const = default;
};

struct CatalogAsset {
    std::string name;
    // Kept exactly as sent: "" stays "" (the install refuses both "" and none).
    std::optional<std::string> sha256;
    std::string downloadUrl;
    // The archive's size in bytes as the server states it: shown before an install, and a
    // download that runs past it stops.
    std::optional<std::int64_t> sizeBytes;
    // The SHA-256 of the archive's file manifest (its download URL + ".manifest.json"); none
    // from a server that publishes no manifests. Only a manifest with this digest is trusted.
    std::optional<std::string> manifestSha256;

    static CatalogAsset fromJson(const Json& object);
    bool operator==(const CatalogAsset&) const = default;
};

struct CatalogApp {
    std::string id;
    std::string name;
    std::string shortDescription;
    CatalogLatest latest;
    CatalogInstall install;
    CatalogLaunch launch;
    CatalogAsset asset;

    static CatalogApp fromJson(const Json& object);
    bool operator==(const CatalogApp&) const = default;
};

struct CatalogResponse {
    // In document order; duplicates are kept.
    std::vector<CatalogApp> apps;

    static CatalogResponse fromJson(const Json& object);
    bool operator==(const CatalogResponse&) const = default;
};
