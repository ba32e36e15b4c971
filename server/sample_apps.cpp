/*
 * Fills a data folder with small sample applications and a sample launcher release, using the same
 * publish functions as the real commands. A table of samples drives it: each row supplies the
 * manifest, the files of the archive and the names it is published under. Archives are built in
 * the folder "samples" below the data folder, published from there and then removed, except for
 * one newer version that is left there unpublished. The manifest has to be written before its
 * archive is published, because publishArchive refuses an application without one.
 */
#include "sample_apps.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

#include "archive_writer.h"
#include "common/sha256.h"
#include "launcher_release.h"
#include "publish_command.h"

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// One row of the sample table. The entry is written into the manifest and is also the path of the
// program inside the archive, so the two agree by construction.
struct Sample {
    std::string id;
    std::string name;
    std::string description;
    std::string category;
    std::string minRole;
    std::string version;
    std::string archiveName;  // its ending picks ZIP or TAR with gzip
    // "python" makes filesOf pack a Python program; any other value gets a shell script.
    std::string launchType;
    std::string entry;
    std::vector<std::string> args;
};

// A shell program that notes each start beside itself and shows a window when it can.
std::string shellProgram(const std::string& title) {
    // The title is pasted unescaped into double quotes, so it must not contain characters the
    // shell treats specially there, such as a quote, a dollar sign or a backtick. The script works
    // out its own folder first, so started.txt lands beside it whatever the working directory is.
    // The window closes by itself after 60 seconds.
    return "#!/bin/sh\n"
           "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
           "echo \"$(date -u +%Y-%m-%dT%H:%M:%SZ) " +
           title +
           " started $*\" >> \"$here/started.txt\"\n"
           "echo \"" +
           title +
           " is running.\"\n"
           "if [ -n \"${DISPLAY:-}\" ] && command -v xmessage >/dev/null 2>&1; then\n"
           "    exec xmessage -center -timeout 60 \"" +
           title +
           " is running.\"\n"
           "fi\n";
}

std::string pythonProgram(const std::string& title) {
    // The title goes into single-quoted Python text, once within an f-string, so it must hold no
    // single quote, backslash or brace. The note and the printed line come before the window; if
    // tkinter is absent or no display can be opened, the exception is swallowed and the program
    // still ends normally. The window closes after 60000 ms, one minute.
    return "import datetime, pathlib, sys\n"
           "here = pathlib.Path(__file__).resolve().parent\n"
           "with open(here / 'started.txt', 'a') as log:\n"
           "    log.write(f'{datetime.datetime.utcnow():%Y-%m-%dT%H:%M:%SZ} " +
           title +
           " started {sys.argv[1:]}\\n')\n"
           "print('" +
           title +
           " is running.')\n"
           "try:\n"
           "    import tkinter\n"
           "    root = tkinter.Tk()\n"
           "    root.title('" +
           title +
           "')\n"
           "    tkinter.Label(root, text='" +
           title +
           " is running.', padx=40, pady=30).pack()\n"
           "    root.after(60000, root.destroy)\n"
           "    root.mainloop()\n"
           "except Exception:\n"
           "    pass\n";
}

// The result depends only on the sample, so the same row yields the same contents on each call.
// That lets writeSampleApps build the Python archive a second time for another platform.
std::vector<ArchiveFile> filesOf(const Sample& sample) {
    const std::string title = sample.name + " " + sample.version;
    if (sample.launchType == "python") {
        return {{sample.entry, pythonProgram(title)}, {"README.txt", title + "\n"}};
    }
    std::vector<ArchiveFile> files = {{sample.entry, shellProgram(title), true},
                                      {"README.txt", title + "\n"}};
    if (sample.id == "hello-shell") {
        // Files that stay the same from one version to the next, so that an update downloads
        // only what changed (the program and the README name the version).
        std::string sounds(512 * 1024, '\0');
        // The seed is fixed so that 1.2.0 and 1.3.0 get the same 524288 bytes; one that varied by
        // run or version would make the file count as changed. The unsigned arithmetic wraps at 32
        // bits by definition, and the shift keeps the top eight bits of each step. Bytes like
        // these hardly compress, so the file stays large inside the archive too.
        std::uint32_t seed = 2024;
        for (char& c : sounds) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        files.push_back({"share/sounds.bin", sounds});
        files.push_back({"share/greetings.txt", "Hello\nBonjour\nHallo\nHola\nCiao\n"});
        // Missing from the first version, so that the update to 1.3.0 brings a new file as well as
        // changed ones.
        if (sample.version != "1.2.0") {
            files.push_back(
                {"share/whats-new.txt", "New in " + sample.version + ": more hellos.\n"});
        }
    }
    return files;
}

void writeManifest(const DataFolder& folder, const Sample& sample) {
    const fs::path dir = fs::path(folder.appsDir()) / sample.id;
    fs::create_directories(dir);
    // The ordered JSON type writes the keys in the order given here. Json::array states outright
    // that the tags are a list, and an empty args vector is written as [].
    const Json manifest = {{"id", sample.id},
                           {"name", sample.name},
                           {"shortDescription", sample.description},
                           {"category", sample.category},
                           {"minRole", sample.minRole},
                           {"tags", Json::array({"sample"})},
                           {"launch", {{"type", sample.launchType}, {"entry", sample.entry}}},
                           {"install", {{"installType", "archive"}, {"args", sample.args}}}};
    std::ofstream out(dir / "app.json", std::ios::binary | std::ios::trunc);
    out << manifest.dump(2) << "\n";
    // Flushed before the test, because a failed write may show only when the buffered text reaches
    // the file.
    if (!out.flush()) throw ConfigError((dir / "app.json").string() + ": cannot be written");
}

// Builds a package, writes its notes and publishes it for one platform. The signer may be null, in
// which case the release gets no signature.
void writeLauncherRelease(const DataFolder& folder, const std::string& platform,
                          const UpdateSigner* signer) {
    // One above the version this server was built with, so that the release is newer than a
    // launcher of that same version.
    const std::string version = nextVersion(TOVIK_VERSION);
    const fs::path staging = fs::path(folder.root) / "samples";
    fs::create_directories(staging);
    const std::string package = (staging / ("tovik-launcher-" + version + ".zip")).string();
    // A sample release carries no new program: its updater records the version and starts
    // the launcher again, which is enough to see an update offered, run and taken.
    writeArchive(
        package,
        {{"updater.sh",
          "#!/bin/sh\n"
          "# $1 install folder, $2 unpacked package, $3 launcher, $4 version, $5 lock file\n"
          "flock \"$5\" true 2>/dev/null || sleep 2\n"
          "mkdir -p \"$1/data\" && printf '%s' \"$4\" > \"$1/data/launcher.version\"\n"
          "nohup \"$3\" >/dev/null 2>&1 &\n",
          true},
         {"updater.bat",
          "@echo off\r\n"
          "rem %1 install folder, %2 unpacked package, %3 launcher, %4 version, %5 lock file\r\n"
          "rem The lock is free once it can be written: the launcher holds it open until it has\r\n"
          "rem ended. ERRORLEVEL tells, and ping waits the second (timeout needs a console).\r\n"
          ":wait\r\n"
          "copy /y nul \"%~5\" >nul 2>nul\r\n"
          "if not errorlevel 1 goto free\r\n"
          "ping -n 2 127.0.0.1 >nul\r\n"
          "goto wait\r\n"
          ":free\r\n"
          "if not exist \"%~1\\data\" mkdir \"%~1\\data\"\r\n"
          ">\"%~1\\data\\launcher.version\" echo %~4\r\n"
          "start \"\" \"%~3\"\r\n"},
         {"README.txt", "Tovik Launcher " + version + " (sample release)\n"}});
    const fs::path dir = fs::path(folder.clientDir()) / platform / version;
    fs::create_directories(dir);
    // Written before the publish call, so that the notes are already in place when the package
    // appears.
    std::ofstream notes(dir / "notes.txt", std::ios::binary | std::ios::trunc);
    notes << "A sample release: it records version " << version << " and restarts the launcher.\n";
    if (!notes.flush()) throw ConfigError(dir.string() + ": cannot be written");
    publishLauncherRelease(folder, version, platform, package, signer);
    fs::remove(package);
}

}  // namespace

// Adds one to the number after the last dot: "1.2.9" splits into "1.2." and "9" and gives
// "1.2.10", and "7" without a dot gives "8". Only the leading digits of the last part are read, so
// "1.4.0-rc" becomes "1.4.1", while "1.4.0-rc.1" becomes "1.4.0-rc.2".
std::string nextVersion(const std::string& version) {
    const auto dot = version.rfind('.');
    const std::string head = dot == std::string::npos ? "" : version.substr(0, dot + 1);
    const std::string last = dot == std::string::npos ? version : version.substr(dot + 1);
    try {
        return head + std::to_string(std::stoll(last) + 1);
    } catch (const std::exception&) {
        // Reached when the last part does not start with a number or is too large for one: "1.2.x"
        // becomes "1.2.x.1".
        return version + ".1";
    }
}

// Meant for a folder that does not hold these versions yet: publishArchive throws ConfigError for
// one already published, which ends the run at that sample.
void writeSampleApps(const DataFolder& folder, const ServerConfig& config,
                     const std::string& platform, const UpdateSigner* launcherSigner) {
    const std::string& guest = config.guestRole();
    // Ranks beyond the last role fall back to it, so a config with fewer roles still works: with
    // two roles, role(3) gives the second. At least one role must be configured, or the size minus
    // one would wrap round.
    const auto role = [&](std::size_t rank) {
        return config.roles[std::min(rank, config.roles.size() - 1)];
    };
    const std::vector<Sample> samples = {
        {"hello-shell",
         "Hello Shell",
         "A tiny shell program that says hello.",
         "tools",
         guest,
         "1.2.0",
         "hello-shell-1.2.0.zip",
         "executable",
         "bin/hello.sh",
         {"--greet"}},
        {"py-notes",
         "Py Notes",
         "A Python script that keeps a note of each start.",
         "tools",
         guest,
         "0.9.1",
         "py-notes-0.9.1.tar.gz",
         "python",
         "notes.py",
         {"--verbose"}},
        {"tester-tools",
         "Tester Tools",
         "Checks for testers: logged in as Tester or above.",
         "qa",
         role(1),
         "0.3.0",
         "tester-tools-0.3.0.tar.gz",
         "executable",
         "run.sh",
         {}},
        {"studio",
         "Tovik Studio",
         "The developer studio: for Developers and above.",
         "dev",
         role(2),
         "3.0.0",
         "studio-3.0.0.zip",
         "executable",
         "studio.sh",
         {}},
        {"admin-console",
         "Admin Console",
         "Server housekeeping: for Admins only.",
         "admin",
         role(3),
         "1.0.0",
         "admin-console-1.0.0.zip",
         "executable",
         "console.sh",
         {}},
    };
    const fs::path staging = fs::path(folder.root) / "samples";
    fs::create_directories(staging);
    for (const Sample& sample : samples) {
        writeManifest(folder, sample);
        const std::string archive = (staging / sample.archiveName).string();
        writeArchive(archive, filesOf(sample));
        publishArchive(folder, config, sample.id, sample.version, platform, archive);
        fs::remove(archive);
    }
    // The Python sample runs anywhere Python does.
    if (platform != "windows-x64") {
        // On windows-x64 the loop has already published this sample, and a second attempt would be
        // refused, hence the condition. The index relies on Py Notes staying second in the table,
        // just as the update below relies on Hello Shell staying first.
        const Sample& notes = samples[1];
        const std::string archive = (staging / notes.archiveName).string();
        writeArchive(archive, filesOf(notes));
        publishArchive(folder, config, notes.id, notes.version, "windows-x64", archive);
        fs::remove(archive);
    }
    // Kept aside for whoever wants to show an update: publish it while the launcher runs.
    Sample update = samples[0];
    // filesOf puts the version into the program and the README, so changing it here is enough to
    // make those two differ from 1.2.0.
    update.version = "1.3.0";
    update.archiveName = "hello-shell-1.3.0.zip";
    // Neither published nor removed, unlike the archives above, so it stays in the staging folder
    // after the run.
    writeArchive((staging / update.archiveName).string(), filesOf(update));

    writeLauncherRelease(folder, platform, launcherSigner);
}
