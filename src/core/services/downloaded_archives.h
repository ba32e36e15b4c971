#pragma once

#include <string>
#include <vector>

// Which application each archive in a downloads folder was downloaded for, kept beside them in
// "archives.json" (archive name to application id), so that an uninstall deletes exactly the
// archives of its own application and never another one whose name merely holds its id. A
// name belongs to the application that downloaded it last. Callers keep the downloads folder's
// writers apart (one flow at a time); a missing or unreadable index reads as empty.
class DownloadedArchives {
public:
    static constexpr const char* kIndexName = "archives.json";

    explicit DownloadedArchives(const std::string& downloadsDir);

    // The archive names recorded for the application, in the order they were first recorded.
    std::vector<std::string> of(const std::string& id) const;
    // Records the archive `name` as the application's, once it is downloaded. Writes the index
    // only when this changes it. Throws FileSystemError.
    void record(const std::string& name, const std::string& id);
    // Drops the names from the index; an index left empty is deleted. Throws FileSystemError.
    void forget(const std::vector<std::string>& names);

private:
    std::string _path;
};
