/*
 * Builds the catalog records from a parsed document, working down from CatalogResponse::fromJson:
 * each reader picks out a child object and hands it to that child's own reader. A missing child
 * arrives as an empty object, so its reader fills in the defaults itself. An error thrown at any
 * depth ends the whole read.
 */
#include "models/catalog.h"

#include "models/json_read.h"

using namespace json_read;

CatalogUser CatalogUser::fromJson(const Json& object) {
    expectString(object, "role");
    return {};
}

CatalogClient CatalogClient::fromJson(const Json& object) {
    expectString(object, "platform");
    return {};
}

CatalogLatest CatalogLatest::fromJson(const Json& object) {
    CatalogLatest latest;
    latest.version = string(object, "version", "");
    expectString(object, "publishedAt");
    return latest;
}

CatalogInstall CatalogInstall::fromJson(const Json& object) {
    CatalogInstall install;
    expectString(object, "installType");
    install.workingDir = optString(object, "workingDir");
    install.args = array(object, "args");
    install.executable = optString(object, "executable");
    return install;
}

// An element of another type is reported as "args element": ["-v", 3] throws with "'args element'
// must be a string, got number".
std::vector<std::string> CatalogInstall::argsList() const { return toStringList(args, "args"); }

CatalogAsset CatalogAsset::fromJson(const Json& object) {
    CatalogAsset asset;
    asset.name = string(object, "name", "");
    asset.sha256 = optString(object, "sha256");
    asset.downloadUrl = string(object, "downloadUrl", "");
    asset.sizeBytes = optInteger(object, "sizeBytes");
    asset.manifestSha256 = optString(object, "manifestSha256");
    expectString(object, "source");
    return asset;
}

CatalogApp CatalogApp::fromJson(const Json& object) {
    CatalogApp app;
    app.id = string(object, "id", "");
    app.name = string(object, "name", "");
    app.shortDescription = string(object, "shortDescription", "");
    expectString(object, "category");
    expectString(object, "minRole");
    expectArray(object, "tags");
    // The qualifier is needed because the parameter named object hides the function of the same
    // name.
    app.latest = CatalogLatest::fromJson(json_read::object(object, "latest"));
    app.install = CatalogInstall::fromJson(json_read::object(object, "install"));
    app.launch = CatalogLaunch::fromJson(json_read::object(object, "launch"));
    app.asset = CatalogAsset::fromJson(json_read::object(object, "asset"));
    return app;
}

CatalogResponse CatalogResponse::fromJson(const Json& object) {
    // Must come first: key lookups find nothing in an array, so without this such a document would
    // pass as a catalog with no apps.
    requireObject(object, "catalog");
    expectInteger(object, "schemaVersion");
    expectString(object, "generatedAt");
    CatalogUser::fromJson(json_read::object(object, "user"));
    CatalogClient::fromJson(json_read::object(object, "client"));
    CatalogResponse response;
    response.apps.reserve(json_read::array(object, "apps").size());
    // A null among the apps throws here, whereas a null or missing "apps" reads as an empty list.
    forEachObject(object, "apps", [&](const Json& element) {
        response.apps.push_back(CatalogApp::fromJson(element));
    });
    return response;
}
