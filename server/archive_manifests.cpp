/*
 * Creates the file lists that stand beside published archives. The command checks the data folder
 * and hands it to addMissing, which walks app, version and platform folders and calls write for
 * each archive whose list is absent or older. One failing archive is reported and the walk goes
 * on.
 */
#include "archive_manifests.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "command_line.h"
#include "common/archive_file_manifest.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace {

bool isArchiveName(const std::string& name) {
    return name.ends_with(".zip") || name.ends_with(".tar.gz") || name.ends_with(".tgz");
}

// Skips links and hidden names, and returns what it has on an error, so an unreadable folder
// doesn't stop the walk.
std::vector<fs::path> children(const fs::path& folder, bool folders) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (it->path().filename().string().starts_with(".")) continue;
        if (folders ? fs::is_directory(status) : fs::is_regular_file(status)) {
            found.push_back(it->path());
        }
    }
    return found;
}

}  // namespace

void ArchiveManifests::write(const std::string& archivePath, const std::string& archiveName,
                             const std::string& manifestPath) {
    // Built completely before any file is opened, so an archive that can't be read leaves an
    // existing manifest untouched.
    const std::string text = ArchiveFileManifest::build(archivePath, archiveName).toJson();
    const fs::path target(manifestPath);
    // For "demo.zip.manifest.json" this is ".demo.zip.manifest.json.partial". Being in the same
    // folder keeps the rename on one file system, and the leading dot hides it from scans.
    const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk may show only now; the stream has to be
        // tested after this.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            throw std::runtime_error(manifestPath + ": cannot be written");
        }
    }
    std::error_code error;
    fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial, error);
        throw std::runtime_error(manifestPath + ": cannot be written: " + error.message());
    }
}

std::size_t ArchiveManifests::addMissing(const DataFolder& folder, std::ostream& errors) {
    std::size_t written = 0;
    for (const fs::path& app : children(folder.appsDir(), true)) {
        for (const fs::path& version : children(app, true)) {
            for (const fs::path& platform : children(version, true)) {
                for (const fs::path& archive : children(platform, false)) {
                    const std::string name = archive.filename().string();
                    // Manifests end in ".json" and fail this test, so no manifest is made of a
                    // manifest.
                    if (!isArchiveName(name) || !text_util::isSafeName(name)) continue;
                    const std::string manifest = manifestPathOf(archive.string());
                    std::error_code error;
                    const auto archiveTime = fs::last_write_time(archive, error);
                    const auto manifestTime = fs::last_write_time(manifest, error);
                    // A missing manifest sets error and so gets written. Equal times count as up
                    // to date.
                    if (!error && manifestTime >= archiveTime) continue;
                    try {
                        write(archive.string(), name, manifest);
                        ++written;
                    } catch (const std::exception& failure) {
                        errors << "tovik-server: no manifest for " << archive.string() << ": "
                               << failure.what() << std::endl;
                    }
                }
            }
        }
    }
    return written;
}

int runManifests(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    // Without this check a mistyped folder would look empty and report 0 manifests written.
    if (!fs::is_directory(folder.appsDir())) {
        throw ConfigError(line.dataDir + ": no apps folder (make one with `tovik-server init`)");
    }
    const std::size_t written = ArchiveManifests::addMissing(folder, std::cerr);
    std::cout << "wrote " << written << " manifest(s)" << std::endl;
    return 0;
}
