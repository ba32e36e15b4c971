#pragma once

#include <string>

// Puts written files on the storage device before anything is made to depend on them: a state
// that names an unpacked version must not outlive a power cut that the unpacked files did not.
namespace storage_flush {

// Flushes the folder's files and sub-folders, and its own entry in its parent (a folder just
// moved in), to the storage device. Linux: syncfs of the file system that holds the folder;
// Windows: FlushFileBuffers on every file and folder of the tree and on the parent. Throws
// FileSystemError "Cannot flush <path>: <the system's reason>".
void flushTree(const std::string& folder);

}  // namespace storage_flush
