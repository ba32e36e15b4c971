#pragma once

#include <atomic>
#include <stdexcept>

// Thrown where a canceled operation stops. Its text is what a screen may show after its prefix.
class OperationCanceled : public std::runtime_error {
public:
    OperationCanceled() : std::runtime_error("Canceled") {}

protected:
    explicit OperationCanceled(const char* text) : std::runtime_error(text) {}
};

// A download stopped by a pause: its partial file and record stay for the resume. A kind of
// cancel, so whatever stops at a cancel stops here too.
class DownloadPaused : public OperationCanceled {
public:
    DownloadPaused() : OperationCanceled("Paused") {}
};

// Asks a running operation to stop at its next safe point. Set from any thread (the UI's
// cancel button), read by the worker between steps: while it waits its turn, between body
// chunks of a download and between archive entries and chunks while unpacking.
class CancelToken {
public:
    CancelToken() = default;
    // Canceled also while either of the given tokens is (each may be null; both must outlive
    // this one): one stop for a step that two reasons may end.
    CancelToken(const CancelToken* first, const CancelToken* second)
        : _first(first), _second(second) {}
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel() noexcept { _canceled.store(true, std::memory_order_relaxed); }
    bool isCanceled() const noexcept {
        return _canceled.load(std::memory_order_relaxed) || isCanceled(_first) ||
               isCanceled(_second);
    }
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
    const CancelToken* _first = nullptr;
    const CancelToken* _second = nullptr;
};
