#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "files/busy_retry.h"

// Folder and file operations on UTF-8 paths that throw FileSystemError with the path and the
// system's reason.
namespace file_ops {

// The path for std::filesystem. On Windows an absolute path takes the "\\?\" form
// (win_path::extendedLengthPath), so that paths longer than 260 characters work.
std::filesystem::path toPath(const std::string& utf8);

// Anything at the path, a dangling link included.
bool exists(const std::string& path);
// A folder or a file at the path, through a link.
bool isFolder(const std::string& path);
bool isFile(const std::string& path);
// A folder that is not itself a link (on Windows, no reparse point: no symbolic link, no
// junction). Sweeps of leftovers only go into such folders.
bool isRealFolder(const std::filesystem::path& path);

// Creates the folder with any missing parents; an existing folder is fine.
void makeFolders(const std::string& path);
// Deletes a file, or a folder with all its contents; a missing path is fine. Links are
// deleted, never followed.
void removeAll(const std::string& path);
// Copies a file's content to `to`, replacing a file there.
void copyFile(const std::string& from, const std::string& to);
// Renames within one file system; the destination must be free (or, for a file, is replaced).
// On Windows a rename refused because something holds the file or a file in the folder open
// (a sharing violation, or access denied) is tried again as `retry` says, 10 seconds by
// default; still refused, it throws FileInUseError. Elsewhere nothing is retried.
void rename(const std::string& from, const std::string& to, const busy_retry::Policy& retry = {});

// The current time in whole milliseconds since 1970-01-01T00:00:00Z, for sibling folder names.
std::int64_t nowMillis();

}  // namespace file_ops
