/*
 * Publishes launcher packages into a data folder and makes the key pair that signs them. Both
 * commands check everything they can before writing, and turn key and file errors into
 * ConfigError. Files go through a hidden partial name and a rename; the private key is the
 * exception and is written by the signer itself. In a release the package comes last, after its
 * digest and signature, because its presence is what marks the version as published.
 */
#include "launcher_release.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "common/sha256.h"
#include "common/version_order.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace {

// The hidden sibling a file is written to before it is renamed into place. Built by appending:
// GCC 12 at -O3 reports a false -Wrestrict for `const char*` + `std::string&&`.
std::string partialName(const fs::path& target) {
    // "app.zip" becomes ".app.zip.partial". Its extension is no longer .zip, so a leftover does
    // not count as a published package.
    std::string name = ".";
    name += target.filename().string();
    name += ".partial";
    return name;
}

// Writes a file beside its place and renames it in, so it appears whole or not at all.
void placeText(const fs::path& target, const std::string& content) {
    const fs::path partial = target.parent_path() / partialName(target);
    {
        // The inner block closes the file before the rename. The partial lies in the target's own
        // folder because a rename is atomic only within one file system.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            fs::remove(partial);
            throw ConfigError(target.string() + ": cannot be written");
        }
    }
    std::error_code error;
    fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial);
        throw ConfigError(target.string() + ": cannot be written: " + error.message());
    }
}

void placeCopy(const fs::path& target, const std::string& source) {
    const fs::path partial = target.parent_path() / partialName(target);
    std::error_code error;
    // Overwriting lets a new run replace a partial left by an interrupted one.
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial);
        throw ConfigError(target.string() + ": cannot be written: " + error.message());
    }
}

}  // namespace

std::string publishLauncherRelease(const DataFolder& folder, const std::string& version,
                                   const std::string& platform, const std::string& package,
                                   const UpdateSigner* signer) {
    // Both values become folder names below, so they are checked before any path is built from
    // them.
    for (const auto& [option, value] :
         {std::pair{"--version", version}, {"--platform", platform}}) {
        if (!text_util::isSafeName(value)) {
            throw ConfigError(std::string(option) + " \"" + value +
                              "\" may hold only letters, digits and ._+- and not start with a dot");
        }
    }
    if (!isVersionText(version)) {
        throw ConfigError("--version \"" + version +
                          "\" is not a version: use dotted numbers such as 1.4.0, optionally with "
                          "a pre-release such as 1.4.0-rc.1");
    }
    // Only the last part of the path is kept and checked; the package may lie in any folder,
    // whatever its name.
    const std::string name = fs::path(package).filename().string();
    if (!text_util::isSafeName(name) || !name.ends_with(".zip")) {
        throw ConfigError(package +
                          ": the package's name must end in .zip and hold only letters, digits "
                          "and ._+-");
    }
    if (!fs::is_regular_file(package)) throw ConfigError(package + ": no such file");

    const fs::path target = fs::path(folder.clientDir()) / platform / version;
    std::error_code error;
    // A published version is never replaced, even by a package of another name. A folder holding
    // only a digest or signature does not count, so an interrupted publish can be run again.
    if (fs::is_directory(target)) {
        for (const auto& entry : fs::directory_iterator(target, error)) {
            if (entry.path().extension() == ".zip") {
                throw ConfigError("launcher " + version + " for " + platform +
                                  " is already published as " + entry.path().string());
            }
        }
    }
    fs::create_directories(target, error);
    if (error) throw ConfigError(target.string() + ": cannot be made: " + error.message());

    const std::string sha = Sha256::ofFile(package);
    // Hash, two spaces and name: the line format that sha256sum -c reads.
    placeText(target / (name + ".sha256"), sha + "  " + name + "\n");
    // The signature covers version and platform as well as the digest, so all three are passed.
    // With a null signer the release has no .sig file.
    if (signer) placeText(target / (name + ".sig"), signer->signatureFile(version, platform, sha));
    placeCopy(target / name, package);
    // Relative to the data folder, for example client/linux/1.4.0/app.zip.
    return "client/" + platform + "/" + version + "/" + name;
}

int runKeygen(const CommandLine& line) {
    const fs::path dir = line.dataDir;
    std::error_code error;
    // The key signs what every launcher runs: it belongs on the publisher's machine, not
    // beside the server's config.
    if (fs::exists(dir / "config.json", error)) {
        throw ConfigError(dir.string() +
                          ": is a tovik-server data folder; keep the update signing key away "
                          "from the server");
    }
    fs::create_directories(dir, error);
    if (error) throw ConfigError(dir.string() + ": cannot be made: " + error.message());
    // Both names are checked before a key is generated, so an existing half of a pair stops the
    // run with nothing written. symlink_status makes a dangling link count as existing too.
    for (const char* file : {kUpdatePrivateKeyFile, kUpdatePublicKeyFile}) {
        if (fs::exists(fs::symlink_status(dir / file, error))) {
            throw ConfigError((dir / file).string() +
                              ": exists already; keygen never replaces a key");
        }
    }
    const UpdateSigner signer = UpdateSigner::generate();
    try {
        signer.save((dir / kUpdatePrivateKeyFile).string());
    } catch (const std::runtime_error& failure) {
        throw ConfigError(failure.what());
    }
    const std::string publicKey = signer.publicKeyBase64();
    // The public half is written only once the private one has been saved, so a failed save leaves
    // no public key without its partner.
    placeText(dir / kUpdatePublicKeyFile, publicKey + "\n");
    std::cout << "public-key " << publicKey << std::endl;
    return 0;
}

int runPublishLauncher(const CommandLine& line) {
    const DataFolder folder{line.dataDir};
    // Publishing creates missing folders, so without this check a mistyped path would quietly grow
    // a new tree.
    if (!fs::is_directory(folder.clientDir())) {
        throw ConfigError(folder.root + ": no data folder (make one with `tovik-server init`)");
    }
    struct stat info {};
    // 077 covers every permission bit of group and others: 0600 leaves 0, 0640 leaves 040 and
    // warns. It is only a warning, and publishing goes on. A failing stat is passed over here, as
    // loading the key comes next.
    if (::stat(line.keyFile.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        std::cerr << "tovik-server: warning: " << line.keyFile
                  << " can be read by others than its owner; chmod 600 it" << std::endl;
    }
    std::optional<UpdateSigner> signer;
    try {
        signer = UpdateSigner::load(line.keyFile);
    } catch (const std::runtime_error& failure) {
        throw ConfigError(failure.what());
    }
    // Always passes a signer, so a release published by this command has a signature file.
    const std::string relative =
        publishLauncherRelease(folder, line.version, line.platform, line.archive, &*signer);
    // Names the public key, so the publisher can compare it with the one keygen printed.
    std::cout << "published launcher " << line.version << " for " << line.platform << ": "
              << relative << " signed by public-key " << signer->publicKeyBase64() << std::endl;
    return 0;
}
