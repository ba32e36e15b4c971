#pragma once

#include <string>

#include "common/file_manifest.h"

// Builds the file manifest of a ZIP (".zip") or gzip-compressed TAR (".tar.gz", ".tgz")
// archive: every file the launcher would unpack, with its size, SHA-256 and execute bit, the
// folders it names, and for ZIP entries that are stored or deflated under a name given once, the
// byte range that holds them. Entries are read as the launcher unpacks them: in a ZIP anything
// but a regular file is a folder, in a TAR only a folder is (links are files of the bytes they
// carry), and a name given twice holds its last entry.
class ArchiveFileManifest {
public:
    // `archiveName` (the file's own name when empty) picks the format and is the name the
    // manifest records. Throws std::runtime_error for an unreadable archive or an unsafe entry
    // name.
    static FileManifest build(const std::string& archivePath, const std::string& archiveName = {});
};
