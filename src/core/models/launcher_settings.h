#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/state_model.h"

// The launcher's own settings that the state document does not hold, as settings.json in the
// base folder keeps them. Reading is lenient: a missing key, or a value of another JSON type,
// takes the default. Keys this version does not know are kept as read and written back, so a
// newer launcher's settings survive a save by an older one.
struct LauncherSettings {
    // After an update, the replaced version's folder is kept (one version) until the next one.
    bool keepPreviousVersion = true;
    // How often the catalog is fetched in the background to look for updates: 0 (never), 1, 6
    // or 24 hours. Any other value reads as the default.
    int checkIntervalHours = 6;
    // Updates found by those checks are installed at once, for apps that are not running.
    bool installUpdatesAutomatically = false;
    // "Limit download speed": off by default. The limit in bytes per second (at least 1), and
    // the unit it is shown in, "KB/s" (1000 bytes) or "MB/s" (1000000 bytes).
    bool limitDownloadSpeed = false;
    std::int64_t downloadSpeedLimit = 1000000;
    std::string downloadSpeedLimitUnit = "MB/s";
    // Desktop: shortcuts for each new install, the tray when the window is closed (where the
    // desktop has a tray), starting hidden in the tray, and notifications while the window is
    // in the background. Each is written only once it differs from its default.
    bool createShortcutsForNewInstalls = false;
    bool keepRunningInTray = true;
    bool startMinimisedToTray = false;
    bool showNotifications = true;
    // The limit in force: none while it is off.
    std::optional<std::int64_t> downloadRateLimit() const;
    // The window's language, taken at its next start: "system" (the locale variables decide),
    // "en" or "de". Another value reads as "system".
    std::string language = "system";

    static LauncherSettings fromJson(const Json& object);
    Json toJson() const;
    // The document as settings.json holds it: two-space indentation and a final newline.
    std::string toText() const;
    bool operator==(const LauncherSettings&) const = default;

    // The members of the document that this version does not read, in their order.
    Json otherKeys = Json::object();
};
