#pragma once

#include <QStringList>

#include <string>
#include <vector>

// A program run to its end under strace, with the system calls of the traced kinds that it
// made, in order, one line each as strace writes them ("<pid> openat(..., \"/path\", ...) = 3"),
// path strings whole.
struct TracedRun {
    int exitCode = -1;
    std::string errors;
    std::vector<std::string> calls;
};

// Whether strace is installed (scripts/setup installs it); tests skip without it.
bool straceAvailable();

// Runs `program` with `arguments` under "strace -f -e trace=<calls>" in this process's
// environment (a sanitized build's leak check, which cannot run under ptrace, switched off).
TracedRun runTraced(const std::string& program, const QStringList& arguments,
                    const std::string& calls);
