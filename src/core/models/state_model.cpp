/*
 * Turns the launcher state from JSON into value records and back. AppState::fromJson hands each
 * section to its record's reader; a missing section arrives as an empty object and yields
 * defaults, while a wrong type throws and no state is returned. Writing has two paths, toJson
 * through a JSON document and toText straight to text, and both must keep the same members, order
 * and conditions. Changes are made on copies, and InstalledApps keeps a list and an index that
 * must agree.
 */
#include "models/state_model.h"

#include <cstddef>

#include "models/json_read.h"
#include "models/json_text_writer.h"

using namespace json_read;

namespace {

// Builds a JSON object member by member in the order given. Members are appended to the vector
// under ordered_json without its search for an existing key (a writer's keys are distinct),
// into room reserved up front, since growing that vector copies every member.
class ObjectWriter {
public:
    explicit ObjectWriter(std::size_t members) { vector().reserve(members); }

    ObjectWriter& add(std::string key, Json value) {
        vector().emplace_back(std::move(key), std::move(value));
        return *this;
    }
    // Moves the object out and leaves _json null, so this has to be the last call: a later add
    // would throw in get_ref.
    Json take() { return std::move(_json); }

private:
    // The object type of ordered_json derives from this vector, so the reference converts to its
    // base. Nothing here notices a repeated key; it would appear twice in the output.
    Json::object_t::Container& vector() { return _json.get_ref<Json::object_t&>(); }

    Json _json = Json::object();
};

InstalledApps installedAppsFromJson(const Json& apps) {
    std::vector<InstalledApps::Item> items;
    items.reserve(apps.size());
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        // An id whose value is null fails here too, although a null section counts as missing. For
        // an id "notes" holding 5, the error names "installedApps.notes".
        if (!it->is_object()) throwTypeError("installedApps." + it.key(), "an object", *it);
        items.emplace_back(it.key(), InstalledAppEntry::fromJson(*it));
    }
    return InstalledApps(std::move(items));
}

// The ids are distinct because InstalledApps::put keeps them so, which ObjectWriter relies on.
Json installedAppsToJson(const InstalledApps& apps) {
    ObjectWriter json(apps.size());
    for (const auto& [id, entry] : apps.items()) json.add(id, entry.toJson());
    return json.take();
}

}  // namespace

CatalogLaunch CatalogLaunch::fromJson(const Json& object) {
    CatalogLaunch launch;
    launch.type = string(object, "type", "executable");
    launch.entry = string(object, "entry", "");
    return launch;
}

Json CatalogLaunch::toJson() const {
    return ObjectWriter(2).add("type", type).add("entry", entry).take();
}

// These fallbacks overwrite the member initialisers in the header, so a default such as
// "linux-x64" has to be changed in both places.
StateSettings StateSettings::fromJson(const Json& object) {
    StateSettings settings;
    settings.installRootDir = string(object, "installRootDir", "");
    settings.downloadsDir = string(object, "downloadsDir", "");
    settings.preferredPlatform = string(object, "preferredPlatform", "linux-x64");
    settings.apiBaseUrl = string(object, "apiBaseUrl", "");
    return settings;
}

Json StateSettings::toJson() const {
    Json json = Json::object();
    json["installRootDir"] = installRootDir;
    json["downloadsDir"] = downloadsDir;
    json["preferredPlatform"] = preferredPlatform;
    // An empty address is left out, and a missing key reads as empty, so the record survives a
    // round trip unchanged.
    if (!apiBaseUrl.empty()) json["apiBaseUrl"] = apiBaseUrl;
    return json;
}

StateSettings StateSettings::copyWith(std::string newApiBaseUrl) const {
    StateSettings copy = *this;
    copy.apiBaseUrl = std::move(newApiBaseUrl);
    return copy;
}

// A jwt member is still read although toJson omits it, so writing the record back drops it from
// the document. tokenUnknown keeps its default, false.
StateAuth StateAuth::fromJson(const Json& object) {
    StateAuth auth;
    // A token of another type reads as absent rather than failing the document.
    const Json* jwt = find(object, "jwt");
    if (jwt && jwt->is_string()) auth.jwt = jwt->get<std::string>();
    auth.role = string(object, "role", "Guest");
    auth.expiresAt = optString(object, "expiresAt");
    return auth;
}

Json StateAuth::toJson() const {
    // The token is never written into the document: it lives in the credential store.
    Json json = Json::object();
    json["role"] = role;
    // Left out rather than written as null when there is no expiry; optString reads both the same
    // way.
    if (expiresAt) json["expiresAt"] = *expiresAt;
    return json;
}

StateAuth StateAuth::guest() { return StateAuth{}; }

StateSession StateSession::fromJson(const Json& object) {
    StateSession session;
    session.startedAt = string(object, "startedAt", "");
    session.updatedAppIds = stringList(object, "updatedAppIds");
    return session;
}

Json StateSession::toJson() const {
    Json json = Json::object();
    json["startedAt"] = startedAt;
    json["updatedAppIds"] = updatedAppIds;
    return json;
}

// Downloads stay raw JSON objects: beyond being objects their members are not checked, and they
// are written back as they were read.
StateDownloads StateDownloads::fromJson(const Json& object) {
    StateDownloads downloads;
    downloads.active = objectList(object, "active");
    downloads.history = objectList(object, "history");
    return downloads;
}

Json StateDownloads::toJson() const {
    Json json = Json::object();
    json["active"] = Json(active);
    json["history"] = Json(history);
    return json;
}

InstalledAppEntry InstalledAppEntry::fromJson(const Json& object) {
    InstalledAppEntry entry;
    entry.installed = boolean(object, "installed", true);
    entry.version = string(object, "version", "");
    entry.installDir = string(object, "installDir", "");
    entry.platform = string(object, "platform", "");
    // The qualified name is needed because the parameter object hides the function. With no
    // "launch" member, CatalogLaunch gets an empty object and becomes "executable" with an empty
    // entry.
    entry.launch = CatalogLaunch::fromJson(json_read::object(object, "launch"));
    entry.executable = optString(object, "executable");
    entry.workingDir = optString(object, "workingDir");
    entry.args = stringList(object, "args");
    entry.installedAt = string(object, "installedAt", "");
    entry.updatedThisSession = boolean(object, "updatedThisSession", false);
    entry.lastLaunchAt = optString(object, "lastLaunchAt");
    return entry;
}

Json InstalledAppEntry::toJson() const {
    // Room for nine members that are written each time and two optional ones; raise it when adding
    // a member, or the vector has to grow.
    ObjectWriter json(11);
    json.add("installed", installed)
        .add("version", version)
        .add("installDir", installDir)
        .add("platform", platform)
        .add("launch", launch.toJson())
        .add("workingDir", workingDir ? Json(*workingDir) : Json(nullptr))
        .add("args", args)
        .add("installedAt", installedAt)
        .add("updatedThisSession", updatedThisSession);
    // An executable held by an entry of another launch type is dropped on writing, so such an
    // entry does not compare equal after a round trip. writeEntry repeats this condition.
    if (launch.type == "executable" && executable) json.add("executable", *executable);
    if (lastLaunchAt) json.add("lastLaunchAt", *lastLaunchAt);
    return json.take();
}

// Passing the items through put settles repeats: for a, b, a the result is a, b, with a holding
// the third item's entry.
InstalledApps::InstalledApps(std::vector<Item> items) {
    _items.reserve(items.size());
    _positions.reserve(items.size());
    for (Item& item : items) put(std::move(item.first), std::move(item.second));
}

// The pointer leads into _items, so it is valid only while this map exists and is not changed or
// moved from.
const InstalledAppEntry* InstalledApps::find(const std::string& id) const {
    const auto found = _positions.find(id);
    return found == _positions.end() ? nullptr : &_items[found->second].second;
}

InstalledApps InstalledApps::with(const std::string& id, InstalledAppEntry entry) const& {
    InstalledApps copy = *this;
    copy.put(id, std::move(entry));
    return copy;
}

// Chosen only for a temporary or a map passed through std::move; a named map otherwise takes the
// copying overload, which costs a full copy per call.
InstalledApps InstalledApps::with(const std::string& id, InstalledAppEntry entry) && {
    put(id, std::move(entry));
    return std::move(*this);
}

void InstalledApps::put(std::string id, InstalledAppEntry entry) {
    // The size before appending is the slot a new id will get: with three items it is 3.
    // try_emplace copies the id into the index, which is why the id can still be moved into _items
    // below.
    const auto [found, added] = _positions.try_emplace(id, _items.size());
    if (added) {
        _items.emplace_back(std::move(id), std::move(entry));
    } else {
        _items[found->second].second = std::move(entry);
    }
}

// Members not read here are lost on the next write, unlike the unknown keys of LauncherSettings.
// The schema version is stored without being compared: a document with 7 is read by the same rules
// and written back with 7.
AppState AppState::fromJson(const Json& object) {
    requireObject(object, "state document");
    AppState state;
    state.schemaVersion = optInteger(object, "schemaVersion").value_or(1);
    state.settings = StateSettings::fromJson(json_read::object(object, "settings"));
    state.auth = StateAuth::fromJson(json_read::object(object, "auth"));
    state.installedApps = installedAppsFromJson(json_read::object(object, "installedApps"));
    state.session = StateSession::fromJson(json_read::object(object, "session"));
    state.downloads = StateDownloads::fromJson(json_read::object(object, "downloads"));
    return state;
}

// The order of these assignments is the order in the document, and toText has to follow it.
Json AppState::toJson() const {
    Json json = Json::object();
    json["schemaVersion"] = schemaVersion;
    json["settings"] = settings.toJson();
    json["auth"] = auth.toJson();
    json["installedApps"] = installedAppsToJson(installedApps);
    json["session"] = session.toJson();
    json["downloads"] = downloads.toJson();
    return json;
}

namespace {

// The members of InstalledAppEntry::toJson, in its order, as text.
void writeEntry(const InstalledAppEntry& entry, JsonTextWriter& out) {
    out.beginObject();
    // Text must reach value as std::string or std::string_view: a bare string literal would pick
    // the bool overload and write true.
    out.key("installed").value(entry.installed);
    out.key("version").value(entry.version);
    out.key("installDir").value(entry.installDir);
    out.key("platform").value(entry.platform);
    out.key("launch").beginObject();
    out.key("type").value(entry.launch.type);
    out.key("entry").value(entry.launch.entry);
    out.endObject();
    if (entry.workingDir) {
        out.key("workingDir").value(*entry.workingDir);
    } else {
        // Written as null, not left out, to match InstalledAppEntry::toJson.
        out.key("workingDir").value(nullptr);
    }
    out.key("args").beginArray();
    for (const std::string& arg : entry.args) out.element().value(arg);
    out.endArray();
    out.key("installedAt").value(entry.installedAt);
    out.key("updatedThisSession").value(entry.updatedThisSession);
    if (entry.launch.type == "executable" && entry.executable) {
        out.key("executable").value(*entry.executable);
    }
    if (entry.lastLaunchAt) out.key("lastLaunchAt").value(*entry.lastLaunchAt);
    out.endObject();
}

}  // namespace

std::string AppState::toText() const {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    out.key("schemaVersion").value(schemaVersion);
    // The small sections go through their JSON; the installed apps, which can be thousands,
    // are written directly.
    out.key("settings").json(settings.toJson());
    // With only the root open, json() adds two spaces after each line break of the section's text,
    // so "role", indented by two in its own dump, lands at four.
    out.key("auth").json(auth.toJson());
    out.key("installedApps").beginObject();
    for (const auto& [id, entry] : installedApps.items()) {
        // Leaves the text just after the colon, where writeEntry must put exactly one value.
        out.key(id);
        writeEntry(entry, out);
    }
    out.endObject();
    out.key("session").json(session.toJson());
    out.key("downloads").json(downloads.toJson());
    out.endObject();
    // No final newline is added, unlike in LauncherSettings::toText. A string that is not valid
    // UTF-8 throws before this point.
    return text;
}

// An absent argument means keep, so a section is reset by passing a fresh record, such as
// StateAuth::guest(). The schema version and downloads have no parameter and are carried over.
AppState AppState::copyWith(std::optional<StateSettings> newSettings,
                            std::optional<StateAuth> newAuth,
                            std::optional<InstalledApps> newInstalledApps,
                            std::optional<StateSession> newSession) const {
    AppState copy = *this;
    if (newSettings) copy.settings = std::move(*newSettings);
    if (newAuth) copy.auth = std::move(*newAuth);
    if (newInstalledApps) copy.installedApps = std::move(*newInstalledApps);
    if (newSession) copy.session = std::move(*newSession);
    return copy;
}
