/*
 * Reads the settings leniently and writes them back. fromJson starts from the defaults and
 * replaces a field only when its value is usable; keys it does not know go into otherKeys, which
 * toJson writes out again. The key constants and the switch table serve both directions, so a key
 * is read under the name it is written with.
 */
#include "models/launcher_settings.h"

#include <cstdint>

namespace {

constexpr const char* kKeepPreviousVersion = "keepPreviousVersion";
constexpr const char* kCheckIntervalHours = "checkIntervalHours";
constexpr const char* kInstallUpdatesAutomatically = "installUpdatesAutomatically";

// The type is tested first because get would cut 6.5 down to 6; even 6.0 is refused, being a
// float.
bool isCheckInterval(const Json& value) {
    if (!value.is_number_integer()) return false;
    const auto hours = value.get<std::int64_t>();
    return hours == 0 || hours == 1 || hours == 6 || hours == 24;
}
constexpr const char* kLimitDownloadSpeed = "limitDownloadSpeed";
constexpr const char* kDownloadSpeedLimit = "downloadSpeedLimit";
constexpr const char* kDownloadSpeedLimitUnit = "downloadSpeedLimitUnit";
constexpr const char* kLanguage = "language";

// The desktop switches, each with its member.
struct DesktopSwitch {
    const char* key;
    // Applied to a settings object with .*, so one table row is enough for a switch to be both
    // read and written.
    bool LauncherSettings::*member;
};
constexpr DesktopSwitch kDesktopSwitches[] = {
    {"createShortcutsForNewInstalls", &LauncherSettings::createShortcutsForNewInstalls},
    {"keepRunningInTray", &LauncherSettings::keepRunningInTray},
    {"startMinimisedToTray", &LauncherSettings::startMinimisedToTray},
    {"showNotifications", &LauncherSettings::showNotifications},
};

const DesktopSwitch* desktopSwitch(const std::string& key) {
    for (const DesktopSwitch& item : kDesktopSwitches) {
        if (key == item.key) return &item;
    }
    return nullptr;
}

}  // namespace

LauncherSettings LauncherSettings::fromJson(const Json& object) {
    LauncherSettings settings;
    // Without this, items() would walk an array under the keys "0", "1" and so on, and fill
    // otherKeys with them.
    if (!object.is_object()) return settings;
    for (const auto& [key, value] : object.items()) {
        // A known key with an unusable value keeps the default and does not reach otherKeys, so
        // the bad value is not written back.
        if (key == kKeepPreviousVersion) {
            if (value.is_boolean()) settings.keepPreviousVersion = value.get<bool>();
        } else if (key == kCheckIntervalHours) {
            if (isCheckInterval(value)) settings.checkIntervalHours = value.get<int>();
        } else if (key == kInstallUpdatesAutomatically) {
            if (value.is_boolean()) settings.installUpdatesAutomatically = value.get<bool>();
        } else if (key == kLimitDownloadSpeed) {
            if (value.is_boolean()) settings.limitDownloadSpeed = value.get<bool>();
        } else if (key == kDownloadSpeedLimit) {
            // An unsigned number beyond the signed 64-bit range turns negative in get,
            // 18446744073709551615 becoming -1, and is ignored like zero.
            if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
                settings.downloadSpeedLimit = value.get<std::int64_t>();
            }
        } else if (key == kDownloadSpeedLimitUnit) {
            // Comparing with a text is false for any other JSON type, so get is reached only with
            // a string.
            if (value == "KB/s" || value == "MB/s") {
                settings.downloadSpeedLimitUnit = value.get<std::string>();
            }
        } else if (const DesktopSwitch* item = desktopSwitch(key)) {
            if (value.is_boolean()) settings.*(item->member) = value.get<bool>();
        } else if (key == kLanguage) {
            if (value == "system" || value == "en" || value == "de") {
                settings.language = value.get<std::string>();
            }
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
    // Written once the user has set a limit: a document of the defaults stays as it was.
    const LauncherSettings defaults;
    // One difference writes all three: changing just the unit also stores the flag and the number.
    if (limitDownloadSpeed != defaults.limitDownloadSpeed ||
        downloadSpeedLimit != defaults.downloadSpeedLimit ||
        downloadSpeedLimitUnit != defaults.downloadSpeedLimitUnit) {
        object[kLimitDownloadSpeed] = limitDownloadSpeed;
        object[kDownloadSpeedLimit] = downloadSpeedLimit;
        object[kDownloadSpeedLimitUnit] = downloadSpeedLimitUnit;
    }
    // A switch set back to its default drops out of the document, and reading the absent key gives
    // that default again.
    for (const DesktopSwitch& item : kDesktopSwitches) {
        if (this->*(item.member) != defaults.*(item.member))
            object[item.key] = this->*(item.member);
    }
    // Written once chosen, like the limit.
    if (language != defaults.language) object[kLanguage] = language;
    // Assigned last, so a known key in otherKeys would replace the value above; fromJson never
    // puts one there.
    for (const auto& [key, value] : otherKeys.items()) object[key] = value;
    return object;
}

std::string LauncherSettings::toText() const { return toJson().dump(2, ' ', false) + "\n"; }

// No value means no limit. The number is returned as stored, with the unit taking no part; the
// test for zero and below covers fields set other than through fromJson.
std::optional<std::int64_t> LauncherSettings::downloadRateLimit() const {
    if (!limitDownloadSpeed || downloadSpeedLimit <= 0) return std::nullopt;
    return downloadSpeedLimit;
}
