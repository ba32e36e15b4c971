#pragma once

#include <QProcessEnvironment>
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

// This process's environment with a sanitized build's leak check switched off: it cannot run
// under ptrace and would fail every traced run; the other sanitizer checks still do.
QProcessEnvironment environmentForTracing();

// Runs `program` with `arguments` under "strace -f -e trace=<calls>" in this process's
// environment (a sanitized build's leak check, which cannot run under ptrace, switched off).
TracedRun runTraced(const std::string& program, const QStringList& arguments,
                    const std::string& calls);
