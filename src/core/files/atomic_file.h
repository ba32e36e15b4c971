#pragma once

#include <string>
#include <string_view>

// Replaces a file's whole content so that a failure at any step (a full disk, an I/O error, a
// crash) leaves the old file exactly as it was: the bytes go to a sibling temporary file, which
// is flushed to the storage device and only then renamed over the target.
namespace atomic_file {

// Writes `bytes` as the new content of `path` (created when missing). Throws FileSystemError
// "Cannot write <path>: <the system's reason>"; the temporary file is removed on failure.
void write(const std::string& path, std::string_view bytes);

// Whether `fileName` (a final path component) is a temporary file that write() makes, or made
// before it was cut short, for a target of the name `targetName`.
bool isTemporaryFor(const std::string& fileName, const std::string& targetName);

}  // namespace atomic_file
