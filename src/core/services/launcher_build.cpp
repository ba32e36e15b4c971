/*
 * Gathers the facts fixed by compile-time macros into one value and formats them as text.
 */
#include "services/launcher_build.h"

#include "common/update_signature.h"

#ifndef TOVIK_BUILD_COMMIT
// Used when the build passes no commit.
#define TOVIK_BUILD_COMMIT "unknown"
#endif

#ifndef TOVIK_SELF_UPDATE
#define TOVIK_SELF_UPDATE 1
#endif

LauncherBuild LauncherBuild::current() {
    LauncherBuild build;
    build.version = TOVIK_VERSION;
    build.platform = TOVIK_PLATFORM_ID;
    build.selfUpdate = TOVIK_SELF_UPDATE != 0;
    // Not a switch of its own: it is on exactly when a public key is built in.
    build.signedUpdates = UpdatePublicKey::builtIn().has_value();
    build.commit = TOVIK_BUILD_COMMIT;
    return build;
}

// Each line, the last included, ends with a newline.
std::string LauncherBuild::describe(const std::string& program) const {
    return program + " " + version + "\n" + "platform: " + platform + "\n" + "self-update: " +
           (selfUpdate ? "on" : "off (updates are installed by the package manager)") + "\n" +
           "signed updates: " + (signedUpdates ? "on" : "off") + "\n";
}
