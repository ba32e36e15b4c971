/*
 * Points a saved launcher state at the loopback test server, then packs file trees into archives
 * published there.
 */
#include "support/manifest_apps.h"

#include <filesystem>

#include "services/settings_service.h"

ManifestApps::ManifestApps() {
    AppState state = states.load();
    state.settings.apiBaseUrl = server.baseUrl();
    states.save(state);
}

CatalogApp ManifestApps::publish(const std::string& id, const std::string& version,
                                 const Tree& files, ArchiveBuilder::Format format) {
    std::filesystem::create_directories(work.file("served"));
    const std::string path = work.file("served/" + id + "-" + version + formatSuffix(format));
    {
        // The inner scope destroys the builder, which finishes the archive file before the publish
        // call below reads it.
        ArchiveBuilder archive(path, format);
        for (const auto& [name, content] : files) {
            if (name.ends_with("/")) {
                archive.folder(name);
            } else if (name == "run") {
                // 0100755 is a regular file with execute bits; the catalog entry launches "run".
                archive.entry(name, 0100755, content);
            } else {
                archive.file(name, content);
            }
        }
    }
    return archives.publish(id, version, path);
}

// Loads all settings first, so the save changes just this one.
void ManifestApps::setKeepPrevious(bool keep) const {
    SettingsService settings(appData.baseDir());
    LauncherSettings value = settings.load();
    value.keepPreviousVersion = keep;
    settings.save(value);
}
