#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An install or update whose download the user paused, as it is kept across a restart: which
// app, and how far the download had come. The partial file and its record stay in the
// downloads folder (InstallService::partialDownloadName); the resume fetches the rest.
struct PausedDownload {
    bool update = false;  // else an install
    std::string appId;
    std::string appName;
    std::int64_t received = 0;
    std::optional<std::int64_t> total;

    bool operator==(const PausedDownload&) const = default;
};

// The list of paused downloads, in the order the user sees them, as "paused_downloads.json" in
// the launcher's base folder. Reading is lenient: a missing, unreadable or malformed file is an
// empty list, and an entry that is not an object with an app id is skipped. Writes are atomic.
// Blocking: call it off the UI thread.
class PausedDownloads {
public:
    // The folder that holds the file; the launcher's base folder by default.
    explicit PausedDownloads(std::string baseDir = {});

    std::string path() const;
    std::vector<PausedDownload> load() const;
    // Writes the list whole; an empty list removes the file. Throws FileSystemError.
    void save(const std::vector<PausedDownload>& downloads) const;

private:
    std::string _baseDir;
};
