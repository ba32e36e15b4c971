#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "services/download_retry.h"
#include "services/flow_progress.h"

class CancelToken;
class Sha256;

// One file fetched over a bad network: a connection that drops or stalls, or a server that
// answers "try again later" (DownloadRetryPolicy), is tried again after a backoff, continuing
// where the bytes stopped with Range and If-Range when the server gave a strong validator.
// The attempts are counted in a row: one that took the kept bytes at least 1 MiB past the
// furthest point the run had reached starts the count over and is followed at once; a start
// over from zero counts in the row and waits its backoff, and a run starts over at most
// policy.maxRestarts times.
// With a record path, the partial file and its record (PartialDownloadRecord) also outlive a
// failed run, and the next run continues them. A 200 to a range request, a 416, a 206 for other
// bytes than those asked for or with another validator than the kept one (a server that ignores
// If-Range), or a changed validator start from zero. The SHA-256 always
// covers the whole file: kept bytes are hashed again from disk before anything is appended.
class ResumableDownload {
public:
    struct Target {
        // Where the bytes arrive; renamed to `destination` once complete (unless the same).
        std::string partial;
        std::string destination;
        // Where the partial's record is kept between runs; none: a partial is never reused by
        // a later run (retries within the run still continue it).
        std::optional<std::string> record;
        // Stored in the record: the digest the bytes are expected to have. A record for
        // another digest is stale, and its partial is deleted.
        std::string sha256;
        // Whether a canceled run keeps its partial for the next one.
        bool keepPartialOnCancel = false;
        // The file's size when the caller knows it: an announced length above it is refused
        // before a byte is written, and a body without one is cut off where it passes it
        // ("Download failed: ..."; the partial and its record are deleted). It also stands in
        // for a missing Content-Length in the size check.
        std::optional<std::int64_t> expectedSize;
    };

    // Called once per response, before any byte of it is written, when its size is known (the
    // announced one, else the target's expectedSize): the bytes still to come and the whole
    // file's size. May throw to refuse the download.
    using SizeCheck = std::function<void(std::int64_t remaining, std::int64_t total)>;
    // Throws the caller's error with this message (which starts with "Download failed: "): for
    // a status that is neither the file nor worth a retry ("Download failed: 404"), a retryable
    // status after the last attempt, a run that started over too often, or a file larger than
    // expected. Must not return.
    using Failure = std::function<void(const std::string& message)>;

    // `request` carries the URL, headers and redirect limit; the cancel token and stall limit
    // are set by run().
    ResumableDownload(HttpRequest request, DownloadRetryPolicy policy, Failure fail);
    ~ResumableDownload();

    void setSizeCheck(SizeCheck check) { _sizeCheck = std::move(check); }

    // Downloads to target.destination and returns the file's SHA-256 (lower-case hex).
    // Reports Downloading (received starts at the kept bytes) and, while waiting for the next
    // attempt, Retrying. Fails with the last attempt's error; the partial stays for a later run
    // when a record path was given. A canceled token ends the run, also during a backoff
    // wait, with OperationCanceled.
    std::string run(const Target& target, const FlowProgressCallback& progress,
                    const CancelToken* cancel);

private:
    enum class Outcome { Complete, RetryLater, StartOver };
    struct Attempt;

    void _restoreKept(const Target& target);
    // Drops the kept bytes; fails the run when that is one start over too many.
    void _startOver(const Target& target);
    // Removes the partial and its record, then fails with the message.
    [[noreturn]] void _abandon(const Target& target, const std::string& message);
    [[noreturn]] void _failStatus(int status) const;
    Outcome _attempt(const Target& target, const FlowProgressCallback& progress,
                     const CancelToken* cancel, Attempt& attempt);
    void _waitBeforeRetry(std::chrono::milliseconds delay, int nextAttempt,
                          const FlowProgressCallback& progress, const CancelToken* cancel) const;
    void _report(const FlowProgressCallback& progress, std::int64_t received) const;

    HttpRequest _request;
    DownloadRetryPolicy _policy;
    Failure _fail;
    SizeCheck _sizeCheck;

    // What is on disk in the partial file and what it is part of.
    std::int64_t _kept = 0;
    std::optional<std::int64_t> _total;
    std::string _validator;
    std::unique_ptr<Sha256> _hash;
    // Times this run dropped kept bytes to start from zero.
    int _restarts = 0;
};
