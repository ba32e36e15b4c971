#pragma once

#include <string>
#include <string_view>

// Writes content into a new file that only its owner can read or write from its creation on
// (created with mode 0600, whatever the umask allows beyond it), flushed to the disk. Never
// replaces an existing file. Throws std::runtime_error naming the file; a half-written file is
// removed.
void writeOwnerOnlyFile(const std::string& path, std::string_view content);
