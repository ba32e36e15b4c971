/*
 * Checks a new archive and its names, then puts it into the data folder so that the final rename
 * is what publishes it. The checks come first and create nothing. After them the archive is copied
 * under a hidden name, its digest and file list are written, and the copy is renamed to its real
 * name. One error_code is carried through the copy and the rename: once it is set the later steps
 * are skipped and the clean-up near the end runs. runPublish wraps this with a loaded config and a
 * digest cache, and prints the result.
 */
#include "publish_command.h"

#include <filesystem>
#include <iostream>

#include "app_manifest.h"
#include "archive_manifests.h"
#include "common/sha256.h"
#include "common/version_order.h"
#include "digest_cache.h"
#include "text_util.h"

namespace fs = std::filesystem;

std::string publishArchive(const DataFolder& folder, const ServerConfig& config,
                           const std::string& app, const std::string& version,
                           const std::string& platform, const std::string& archive,
                           DigestCache* digests) {
    // App, version and platform become folder names further down, so they are checked before a
    // path is built from them.
    if (!text_util::isSafeName(app)) throw ConfigError("--app \"" + app + "\" is not an app id");
    for (const auto& [option, value] :
         {std::pair{"--version", version}, {"--platform", platform}}) {
        if (!text_util::isSafeName(value)) {
            throw ConfigError(std::string(option) + " \"" + value +
                              "\" may hold only letters, digits and ._+- and not start with a dot");
        }
    }
    // A stricter check than the one above: a word such as "latest" is made of allowed characters
    // but is no dotted number.
    if (!isVersionText(version)) {
        throw ConfigError("--version \"" + version +
                          "\" is not a version: use dotted numbers such as 1.4.0, optionally with "
                          "a pre-release such as 1.4.0-rc.1");
    }
    const std::string manifest = folder.appsDir() + "/" + app + "/app.json";
    if (!fs::exists(manifest)) {
        throw ConfigError(manifest + ": no manifest; write it before publishing a version");
    }
    // Read for its checks alone; the result is dropped. An exception here ends the publish before
    // a folder or file is made.
    AppManifest::read(manifest, app, config);

    // Only the last part of the path is checked, because only that goes into the data folder:
    // "/tmp/My Files/app-1.0.zip" gives "app-1.0.zip".
    const std::string name = fs::path(archive).filename().string();
    if (!text_util::isSafeName(name) ||
        !(name.ends_with(".zip") || name.ends_with(".tar.gz") || name.ends_with(".tgz"))) {
        throw ConfigError(archive +
                          ": the archive's name must end in .zip, .tar.gz or .tgz and hold only "
                          "letters, digits and ._+-");
    }
    if (!fs::is_regular_file(archive)) throw ConfigError(archive + ": no such file");

    const fs::path target = fs::path(folder.appsDir()) / app / version / platform;
    std::error_code error;
    if (fs::is_directory(target)) {
        for (const auto& entry : fs::directory_iterator(target, error)) {
            // Hidden names do not count as published, so a ".partial" copy left by an interrupted
            // run does not block the next attempt. Any other entry means the version is taken,
            // even when its archive has a different name.
            if (!entry.path().filename().string().starts_with(".")) {
                throw ConfigError("version " + version + " of " + app + " for " + platform +
                                  " is already published as " + entry.path().string());
            }
        }
    }
    fs::create_directories(target, error);
    if (error) throw ConfigError(target.string() + ": cannot be made: " + error.message());
    // Lies in the target folder itself, so the rename stays within one file system and moves no
    // data. The leading dot hides it from the check above.
    const fs::path partial = target / ("." + name + ".partial");
    // The digest cache files the archive under this path, for example
    // "apps/py-notes/0.9.1/windows-x64/py-notes-0.9.1.tar.gz". It names the final place, although
    // the bytes are still in the partial copy when they are hashed.
    const std::string relative = "apps/" + app + "/" + version + "/" + platform + "/" + name;
    fs::copy_file(archive, partial, fs::copy_options::overwrite_existing, error);
    if (!error && digests) {
        // The rename keeps the size and time the digest is filed under.
        const auto stamp = FileStamp::of(partial.string());
        try {
            if (stamp) digests->remember(relative, *stamp, Sha256::ofFile(partial.string()));
        } catch (const std::exception&) {
            // Hashed by the server instead.
        }
        digests->save();
    }
    // The file list goes in first, so that the archive never appears without it.
    const std::string fileList = ArchiveManifests::manifestPathOf((target / name).string());
    if (!error) {
        try {
            // Reads the partial copy but is given the final name, since that is the one the
            // archive will have once it is renamed.
            ArchiveManifests::write(partial.string(), name, fileList);
            if (digests) {
                if (const auto stamp = FileStamp::of(fileList)) {
                    // Filed after the save above; runPublish saves the cache again once this
                    // function has returned.
                    digests->remember(relative + ArchiveManifests::kSuffix, *stamp,
                                      Sha256::ofFile(fileList));
                }
            }
        } catch (const std::exception& failure) {
            // Published all the same: launchers then install it whole, as before manifests.
            std::cerr << "tovik-server: warning: no file manifest for " << archive << ": "
                      << failure.what() << std::endl;
        }
    }
    // From here on the archive is visible under its real name, so whatever has to be there before
    // it must be done above this line.
    if (!error) fs::rename(partial, target / name, error);
    if (error) {
        fs::remove(partial);
        fs::remove(fileList, error);
        throw ConfigError((target / name).string() + ": cannot be written: " + error.message());
    }
    return relative;
}

int runPublish(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    const ServerConfig config = ServerConfig::load(folder);
    // Hashed now, so that no running server needs to.
    DigestCache digests(folder.root, folder.cacheDir() + "/digests.json");
    const std::string relative = publishArchive(folder, config, line.app, line.version,
                                                line.platform, line.archive, &digests);
    // Taken from the final path. The digest was filed under the same relative path, and the rename
    // changed neither size nor time. Without a stamp the digest is printed as empty text.
    const auto stamp = FileStamp::of(folder.root + "/" + relative);
    const std::string sha = stamp ? digests.digestOf(relative, *stamp) : "";
    digests.save();
    std::cout << "published " << line.app << " " << line.version << " for " << line.platform << ": "
              << relative << " sha256 " << sha << std::endl;
    return 0;
}
