#pragma once

#include <string>

#include "cancel_token.h"
#include "common/file_manifest.h"

// File helpers shared by verify, repair and delta updates.
namespace manifest_files {

// The manifest's relative path ("/" between parts) below `folder`, in the system's form.
std::string nativePath(const std::string& folder, const std::string& relative);

// Adds the execute bits on Unix; nothing on Windows. Never throws.
void makeExecutable(const std::string& path) noexcept;

// Copies `from` to `to` (replacing it), hashing the bytes as they pass, and gives it the
// entry's execute bit; false when `from` is unreadable or its bytes are not the entry's (what
// was written of `to` then stays for the caller to delete). Throws FileSystemError when `to`
// cannot be written, OperationCanceled between chunks.
bool copyChecked(const std::string& from, const std::string& to, const FileManifestEntry& entry,
                 const CancelToken* cancel = nullptr);

}  // namespace manifest_files
