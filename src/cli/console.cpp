#include "console.h"

#include <atomic>
#include <csignal>

namespace console {
namespace {

// Set by the signal handler, read by the main thread: the one thing a handler may touch.
std::atomic<bool>& interruptFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

extern "C" void onInterrupt(int) {
    interruptFlag().store(true);
    // A second Ctrl+C is not caught any more: it ends the program.
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

void releaseInterrupt() { std::signal(SIGINT, SIG_DFL); }

bool interruptRequested() { return interruptFlag().load(); }

}  // namespace console
