#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The operating system could not create a process. The text is the system's own reason.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starting programs that outlive the launcher: no standard stream is connected to the launcher,
// no handle is inherited, nobody waits for the process. Each call returns once the process
// exists, or throws ProcessStartError. Text that cannot be handed over (not UTF-8, a NUL, a double
// quote in a program name) throws std::invalid_argument before anything starts.
namespace process {

// Starts `program` with `arguments` (each handed over as one argument) in `workingDir`. A program
// given without a folder is looked up the operating system's usual way (on Windows, PATH).
void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDir);

#ifdef _WIN32
// Runs the batch file `script` with the system's command interpreter, each of `arguments`
// reaching the script unchanged as %~1, %~2 ... Throws std::invalid_argument for an argument the
// interpreter cannot take safely (a double quote, a line break, NUL) before anything starts.
void startBatchDetached(const std::string& script, const std::vector<std::string>& arguments,
                        const std::string& workingDir);
#endif

// Ends the launcher's own process at once with `exitCode`, after flushing the C streams: no
// destructors, exit handlers or (on Windows) DLL clean-ups, which could hang a hand-over.
[[noreturn]] void endNow(int exitCode);

}  // namespace process
