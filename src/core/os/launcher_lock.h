#pragma once

#include <string>

// The lock file that an updater waits on: held open by the launcher until the process ends, so
// that the updater replaces the launcher's files only once it is gone.
namespace launcher_lock {

// Creates or empties the file, opens it for writing and keeps it open for the rest of the
// process (on Linux under an exclusive flock). The handle is not inherited by child processes.
// A lock held from an earlier call is released first. Throws FileSystemError on failure.
void holdUntilExit(const std::string& path);

// Closes the held file, if any (when the hand-over could not be started).
void release();

}  // namespace launcher_lock
