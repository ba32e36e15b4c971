#pragma once

#include <string>
#include <vector>

namespace process {

// Starts program with args, each handed over as one argument, in workingDir, detached from the
// launcher: no standard stream is connected to it, the launcher does not wait for it, and it
// outlives the launcher. A program given without a folder is looked up on PATH. Returns once
// the process exists; throws std::runtime_error with the system's text when it could not be
// created (missing program or working folder included).
void startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir);

}  // namespace process
