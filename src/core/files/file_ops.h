#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Folder and file operations on UTF-8 paths that throw FileSystemError with the path and the
// system's reason.
namespace file_ops {

std::filesystem::path toPath(const std::string& utf8);

// Anything at the path, a dangling link included.
bool exists(const std::string& path);
// A folder or a file at the path, through a link.
bool isFolder(const std::string& path);
bool isFile(const std::string& path);

// Creates the folder with any missing parents; an existing folder is fine.
void makeFolders(const std::string& path);
// Deletes a file, or a folder with all its contents; a missing path is fine. Links are
// deleted, never followed.
void removeAll(const std::string& path);
// Copies a file's content to `to`, replacing a file there.
void copyFile(const std::string& from, const std::string& to);
// Renames within one file system; the destination must be free (or, for a file, is replaced).
void rename(const std::string& from, const std::string& to);

// The current time in whole milliseconds since 1970-01-01T00:00:00Z, for sibling folder names.
std::int64_t nowMillis();

}  // namespace file_ops
