#pragma once

#include <string>
#include <vector>

// Writes small ZIP or gzip-compressed TAR archives (chosen by the name's ending), for the
// sample applications.
struct ArchiveFile {
    std::string name;
    std::string content;
    bool executable = false;
};

// Throws std::runtime_error with libarchive's reason.
void writeArchive(const std::string& path, const std::vector<ArchiveFile>& files);
