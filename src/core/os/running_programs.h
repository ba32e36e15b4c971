#pragma once

#include <string>

// Which programs run now, as far as this user may see.
namespace running_programs {

// Whether a process of this user runs a program file inside `folder` (or its sub-folders).
// An app started from its install folder is found this way, however it was started.
bool anyRunsFrom(const std::string& folder);

}  // namespace running_programs
