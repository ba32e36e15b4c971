/*
 * Splits the settings document into one known flag and otherKeys, and writes it back with the flag
 * first, so a document that had the flag further down comes back in a different order.
 */
#include "models/launcher_settings.h"

namespace {

constexpr const char* kKeepPreviousVersion = "keepPreviousVersion";

}  // namespace

LauncherSettings LauncherSettings::fromJson(const Json& object) {
    LauncherSettings settings;
    if (!object.is_object()) return settings;
    for (const auto& [key, value] : object.items()) {
        if (key == kKeepPreviousVersion) {
            // A flag of another type is not put in otherKeys either, so toJson writes true in its
            // place.
            if (value.is_boolean()) settings.keepPreviousVersion = value.get<bool>();
        } else {
            settings.otherKeys[key] = value;
        }
    }
    return settings;
}

Json LauncherSettings::toJson() const {
    Json object = Json::object();
    object[kKeepPreviousVersion] = keepPreviousVersion;
    for (const auto& [key, value] : otherKeys.items()) object[key] = value;
    return object;
}

std::string LauncherSettings::toText() const { return toJson().dump(2, ' ', false) + "\n"; }
