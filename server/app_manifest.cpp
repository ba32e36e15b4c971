/*
 * Reads one app.json and turns it into an AppManifest, or throws a ConfigError that names the file
 * and, for a bad value, its key. Fields are checked one after another and the first violation ends
 * the read, so a caller never gets a half-checked manifest. Missing optional fields get defaults,
 * some from the folder name and the server's config, and keys not looked up here are ignored.
 */
#include "app_manifest.h"

#include <fstream>
#include <sstream>

#include "text_util.h"

using Json = nlohmann::ordered_json;

namespace {

// Holds the file name for the messages and only a reference to the document, which must therefore
// outlive it.
class Checker {
public:
    Checker(std::string file, const Json& document) : _file(std::move(file)), _doc(document) {}

    // Never returns, so code after a call can rely on the condition that was tested, as read()
    // does when it dereferences launch.
    [[noreturn]] void refuse(const std::string& key, const std::string& reason) const {
        throw ConfigError(_file + ": \"" + key + "\": " + reason);
    }

    // key is looked up in object, while path is the full name shown in messages, such as
    // "launch.type" for the key "type". Null counts as missing, and an optional text that is
    // missing comes back as "", the same as an empty one.
    std::string text(const Json& object, const std::string& key, const std::string& path,
                     bool required) const {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            if (required) refuse(path, "is missing");
            return "";
        }
        if (!it->is_string()) refuse(path, "must be a text, not " + std::string(it->type_name()));
        if (required && it->get<std::string>().empty()) refuse(path, "must not be empty");
        return it->get<std::string>();
    }

    const Json& doc() const { return _doc; }

private:
    std::string _file;
    const Json& _doc;
};

// A path inside the install folder: relative, forward slashes, no "..".
bool isInsidePath(const std::string& path) {
    // Refusing colons rules out drive prefixes such as "C:/tools", and refusing backslashes leaves
    // "/" as the only separator the loop below must split on.
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos ||
        path.find(':') != std::string::npos) {
        return false;
    }
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        // Only a whole segment counts: "bin/../app" is refused, while "my..app/run" passes.
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

AppManifest AppManifest::read(const std::string& file, const std::string& folderId,
                              const ServerConfig& config) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConfigError(file + ": cannot be read");
    std::ostringstream content;
    content << in.rdbuf();
    // With exceptions turned off, bad syntax gives a discarded value, which the next line reports
    // as a ConfigError; AppLibrary catches only that type around this call.
    const Json document = Json::parse(content.str(), nullptr, false);
    if (document.is_discarded()) throw ConfigError(file + ": is not valid JSON");
    if (!document.is_object()) throw ConfigError(file + ": must hold a JSON object");
    const Checker check(file, document);

    AppManifest app;
    app.id = check.text(document, "id", "id", false);
    if (app.id.empty()) app.id = folderId;
    // Ids equal folder names, so two apps cannot share one, and an id leads straight back to its
    // folder.
    if (app.id != folderId) check.refuse("id", "must match its folder's name \"" + folderId + "\"");
    // Since the id now equals the folder's name, this also refuses a folder whose name is not
    // acceptable, even when the manifest gives no id.
    if (!text_util::isSafeName(app.id)) {
        check.refuse("id", "may hold only letters, digits and ._+- and not start with a dot");
    }
    app.name = check.text(document, "name", "name", true);
    app.shortDescription = check.text(document, "shortDescription", "shortDescription", false);
    app.category = check.text(document, "category", "category", false);
    app.minRole = check.text(document, "minRole", "minRole", false);
    // Without a minRole the app is open from the guest role up. The check that follows also covers
    // this default, and AppLibrary relies on it when it dereferences the rank.
    if (app.minRole.empty()) app.minRole = config.guestRole();
    if (!config.rankOf(app.minRole)) {
        check.refuse("minRole", "\"" + app.minRole + "\" is not one of the configured roles");
    }
    if (const auto tags = document.find("tags"); tags != document.end() && !tags->is_null()) {
        if (!tags->is_array()) check.refuse("tags", "must be a list of texts");
        for (const Json& tag : *tags) {
            if (!tag.is_string()) check.refuse("tags", "must be a list of texts");
        }
        // The list is copied as JSON once every element is known to be a text; an empty list
        // passes.
        app.tags = *tags;
    }

    const auto launch = document.find("launch");
    // Covers a missing launch, null and any other type, since there is no default way to start an
    // app.
    if (launch == document.end() || !launch->is_object()) {
        check.refuse("launch", "must be an object with \"type\" and \"entry\"");
    }
    const std::string type = check.text(*launch, "type", "launch.type", true);
    if (type != "executable" && type != "python") {
        check.refuse("launch.type", "must be \"executable\" or \"python\", not \"" + type + "\"");
    }
    const std::string entry = check.text(*launch, "entry", "launch.entry", true);
    if (!isInsidePath(entry)) {
        check.refuse("launch.entry", "must be a relative path inside the install folder");
    }
    // Built from the two checked values instead of copying the object, so other keys under
    // "launch" do not reach the catalog.
    app.launch = {{"type", type}, {"entry", entry}};

    // Set before "install" is looked at, so a manifest without that section still gets the archive
    // type and an empty argument list.
    app.install = {{"installType", "archive"}, {"args", Json::array()}};
    if (const auto install = document.find("install");
        install != document.end() && !install->is_null()) {
        if (!install->is_object()) check.refuse("install", "must be an object");
        const std::string installType =
            check.text(*install, "installType", "install.installType", false);
        if (!installType.empty() && installType != "archive") {
            check.refuse("install.installType", "only \"archive\" is served");
        }
        if (const auto args = install->find("args"); args != install->end() && !args->is_null()) {
            if (!args->is_array()) check.refuse("install.args", "must be a list of texts");
            for (const Json& arg : *args) {
                if (!arg.is_string()) check.refuse("install.args", "must be a list of texts");
            }
            app.install["args"] = *args;
        }
        // Both are optional: an empty or missing value leaves the key out of app.install
        // altogether, and "bin" for workingDir is stored as it stands.
        for (const char* key : {"workingDir", "executable"}) {
            const std::string path = std::string("install.") + key;
            const std::string value = check.text(*install, key, path, false);
            if (value.empty()) continue;
            if (!isInsidePath(value)) {
                check.refuse(path, "must be a relative path inside the install folder");
            }
            app.install[key] = value;
        }
    }

    // Trailing slashes are removed below because the catalog adds its own "/" between this base
    // and the archive's path.
    app.downloadBaseUrl = check.text(document, "downloadBaseUrl", "downloadBaseUrl", false);
    if (!app.downloadBaseUrl.empty() && !app.downloadBaseUrl.starts_with("http://") &&
        !app.downloadBaseUrl.starts_with("https://")) {
        check.refuse("downloadBaseUrl", "must start with http:// or https://");
    }
    while (app.downloadBaseUrl.ends_with("/")) app.downloadBaseUrl.pop_back();
    return app;
}
