#pragma once

#include <atomic>
#include <stdexcept>

// Thrown where a canceled operation stops. Its text is what a screen may show after its prefix.
class OperationCanceled : public std::runtime_error {
public:
    OperationCanceled() : std::runtime_error("Canceled") {}
};

// Asks a running operation to stop at its next safe point. Set from any thread (the UI's
// cancel button), read by the worker between steps: while it waits its turn, between body
// chunks of a download and between archive entries and chunks while unpacking.
class CancelToken {
public:
    void cancel() noexcept { _canceled.store(true, std::memory_order_relaxed); }
    bool isCanceled() const noexcept { return _canceled.load(std::memory_order_relaxed); }
    void throwIfCanceled() const {
        if (isCanceled()) throw OperationCanceled();
    }

    // Null-tolerant forms for operations whose token is optional.
    static bool isCanceled(const CancelToken* token) { return token && token->isCanceled(); }
    static void throwIfCanceled(const CancelToken* token) {
        if (token) token->throwIfCanceled();
    }

private:
    std::atomic<bool> _canceled{false};
};
