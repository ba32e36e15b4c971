#include "models/launcher_settings.h"

#include <cstdint>

namespace {

constexpr const char* kKeepPreviousVersion = "keepPreviousVersion";
constexpr const char* kCheckIntervalHours = "checkIntervalHours";
constexpr const char* kInstallUpdatesAutomatically = "installUpdatesAutomatically";

bool isCheckInterval(const Json& value) {
    if (!value.is_number_integer()) return false;
    const auto hours = value.get<std::int64_t>();
    return hours == 0 || hours == 1 || hours == 6 || hours == 24;
}

}  // namespace

LauncherSettings LauncherSettings::fromJson(const Json& object) {
    LauncherSettings settings;
    if (!object.is_object()) return settings;
    for (const auto& [key, value] : object.items()) {
        if (key == kKeepPreviousVersion) {
            if (value.is_boolean()) settings.keepPreviousVersion = value.get<bool>();
        } else if (key == kCheckIntervalHours) {
            if (isCheckInterval(value)) settings.checkIntervalHours = value.get<int>();
        } else if (key == kInstallUpdatesAutomatically) {
            if (value.is_boolean()) settings.installUpdatesAutomatically = value.get<bool>();
        } else {
            settings.otherKeys[key] = value;
        }
    }
    return settings;
}

Json LauncherSettings::toJson() const {
    Json object = Json::object();
    object[kKeepPreviousVersion] = keepPreviousVersion;
    object[kCheckIntervalHours] = checkIntervalHours;
    object[kInstallUpdatesAutomatically] = installUpdatesAutomatically;
    for (const auto& [key, value] : otherKeys.items()) object[key] = value;
    return object;
}

std::string LauncherSettings::toText() const { return toJson().dump(2, ' ', false) + "\n"; }
