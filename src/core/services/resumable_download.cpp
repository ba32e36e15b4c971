#include "services/resumable_download.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cancel_token.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/file_ops.h"
#include "services/launcher_log.h"
#include "services/partial_download_record.h"

namespace {

// Body bytes gathered before each write, and between two progress reports.
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr std::int64_t kProgressStep = 256 * 1024;
// An attempt that took the kept bytes at least this far past the furthest point the run had
// reached made progress: it does not count towards the attempts in a row, and the next one
// starts without a wait.
constexpr std::int64_t kProgressThatCounts = 1 << 20;
// How often a backoff wait looks at the cancel token.
constexpr std::chrono::milliseconds kCancelPoll{50};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> headerValue(const HttpHeaders& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (lower(key) == name) return value;
    }
    return std::nullopt;
}

// The validator If-Range may carry: a strong ETag, else Last-Modified. A weak ETag ("W/…") is
// not allowed there, and a range request without a validator could splice two versions.
std::string validatorOf(const HttpHeaders& headers) {
    const std::optional<std::string> etag = headerValue(headers, "etag");
    if (etag && etag->size() >= 2 && etag->front() == '"' && etag->back() == '"') return *etag;
    return headerValue(headers, "last-modified").value_or("");
}

// Whether a 206's head names the kept bytes' validator: the ETag when that is what was kept
// (an ETag is quoted, a date never is), else the Last-Modified date. A head without it does
// not prove the same version.
bool hasValidator(const HttpHeaders& headers, const std::string& validator) {
    const bool etag = !validator.empty() && validator.front() == '"';
    return headerValue(headers, etag ? "etag" : "last-modified") == validator;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::stoll(text);
}

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = 0;
};

// "bytes <first>-<last>/<total>", with a known total; nullopt for anything else.
std::optional<ContentRange> parseContentRange(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string text = *value;
    if (lower(text.substr(0, 6)) != "bytes ") return std::nullopt;
    const std::size_t dash = text.find('-', 6);
    const std::size_t slash = text.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) {
        return std::nullopt;
    }
    const auto first = wholeNumber(text.substr(6, dash - 6));
    const auto last = wholeNumber(text.substr(dash + 1, slash - dash - 1));
    const auto total = wholeNumber(text.substr(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

// Thrown by the body handler when the body runs past the expected size; the download is then
// abandoned once the transfer has stopped and the file is closed.
struct BodyTooLarge {
    std::string message;
};

[[noreturn]] void writeFailed(const std::string& path, const QFile& file) {
    throw FileSystemError("Cannot write " + path + ": " + file.errorString().toStdString());
}

void removeQuietly(const std::string& path) noexcept {
    try {
        file_ops::removeAll(path);
    } catch (const std::exception&) {
        // Only a cache: a file that cannot be deleted now is replaced by the next download.
    }
}

}  // namespace

// The state of one request: its file, its unwritten bytes and what its head said.
struct ResumableDownload::Attempt {
    explicit Attempt(const std::string& path) : file(QString::fromStdString(path)) {
        pending.reserve(kWriteChunk);
    }

    QFile file;
    std::vector<char> pending;
    int status = 0;
    std::optional<std::chrono::milliseconds> retryAfter;
    // Body bytes of this attempt.
    std::int64_t received = 0;
    std::int64_t reported = 0;
};

ResumableDownload::ResumableDownload(HttpRequest request, DownloadRetryPolicy policy, Failure fail)
    : _request(std::move(request)),
      _policy(policy),
      _fail(std::move(fail)),
      _hash(std::make_unique<Sha256>()) {}

ResumableDownload::~ResumableDownload() = default;

std::string ResumableDownload::run(const Target& target, const FlowProgressCallback& progress,
                                   const CancelToken* cancel) {
    _restoreKept(target);
    RetryBackoff backoff(_policy);
    // A server that was never reached is not coming back within seconds: only a connection
    // lost after the first contact is worth another try.
    bool reachedServer = false;
    // The most bytes kept at any point of this run. Progress is passing it, not bytes received:
    // a connection that breaks at the same place each time after starting over gains nothing.
    std::int64_t furthest = _kept;
    try {
        // Failed attempts in a row that brought no real progress; what the limit counts.
        int failures = 0;
        for (;;) {
            std::exception_ptr failure;
            Attempt current(target.partial);
            try {
                // Not the bytes asked for (StartOver) is a failure like any other: the next
                // attempt asks again from zero, after the backoff.
                const Outcome outcome = _attempt(target, progress, cancel, current);
                reachedServer = true;
                if (outcome == Outcome::Complete) break;
            } catch (const HttpInterrupted&) {
                reachedServer = true;
                failure = std::current_exception();
            } catch (const HttpConnectFailed&) {
                if (!reachedServer) throw;
                failure = std::current_exception();
            }
            // A connection that took the file a good share further before it broke is no
            // failure in a row: the next one starts at once, and the count starts over.
            const bool progressed = _kept >= furthest + kProgressThatCounts;
            furthest = std::max(furthest, _kept);
            failures = progressed ? 1 : failures + 1;
            if (failures >= _policy.maxAttempts) {
                if (failure) std::rethrow_exception(failure);
                _failStatus(current.status);
            }
            const std::chrono::milliseconds delay =
                progressed ? std::chrono::milliseconds(0)
                           : backoff.delayAfter(failures, current.retryAfter);
            LauncherLog::write("Download retry " + std::to_string(failures + 1) + " of " +
                               std::to_string(_policy.maxAttempts) + " in " +
                               std::to_string(delay.count()) + " ms, at " + std::to_string(_kept) +
                               " bytes" +
                               (current.status ? ", after status " + std::to_string(current.status)
                                               : std::string()));
            _waitBeforeRetry(delay, failures + 1, progress, cancel);
        }
    } catch (const OperationCanceled&) {
        if (!target.keepPartialOnCancel) {
            removeQuietly(target.partial);
            if (target.record) removeQuietly(*target.record);
        }
        throw;
    }
    if (target.record) removeQuietly(*target.record);
    if (target.partial != target.destination) {
        // A rename replaces an older file at the destination in one step.
        file_ops::rename(target.partial, target.destination);
    }
    return _hash->hexDigest();
}

void ResumableDownload::_restoreKept(const Target& target) {
    _restarts = 0;
    _kept = 0;
    _total.reset();
    _validator.clear();
    _hash = std::make_unique<Sha256>();
    const std::optional<PartialDownloadRecord> record =
        target.record ? PartialDownloadRecord::read(*target.record) : std::nullopt;
    const bool usable = record && record->url == _request.url &&
                        lower(record->sha256) == lower(target.sha256) &&
                        file_ops::isFile(target.partial);
    if (!usable) {
        // A partial without its record, or for another file or digest, is of no use. Without
        // a record path the file is left as it is until a 200 replaces it.
        if (target.record) {
            removeQuietly(target.partial);
            removeQuietly(*target.record);
        }
        return;
    }
    // Never trust the kept bytes' digest from before: hash them again from disk.
    const std::int64_t size = _hash->updateFromFile(target.partial);
    if (size <= 0 || size >= record->length) {
        _startOver(target);
        return;
    }
    _kept = size;
    _total = record->length;
    _validator = record->validator;
}

void ResumableDownload::_startOver(const Target& target) {
    if (_kept > 0 && ++_restarts > _policy.maxRestarts) {
        _abandon(target, "Download failed: started over from the beginning " +
                             std::to_string(_policy.maxRestarts) +
                             " times without finishing; try again later");
    }
    _kept = 0;
    _total.reset();
    _validator.clear();
    _hash = std::make_unique<Sha256>();
    if (target.record) removeQuietly(*target.record);
}

void ResumableDownload::_abandon(const Target& target, const std::string& message) {
    // Bytes that cannot be continued are no use to a later run either.
    removeQuietly(target.partial);
    if (target.record) removeQuietly(*target.record);
    _kept = 0;
    _total.reset();
    _validator.clear();
    _hash = std::make_unique<Sha256>();
    _fail(message);
    throw std::logic_error("ResumableDownload: the failure handler returned");
}

void ResumableDownload::_failStatus(int status) const {
    _fail("Download failed: " + std::to_string(status));
    throw std::logic_error("ResumableDownload: the failure handler returned");
}

ResumableDownload::Outcome ResumableDownload::_attempt(const Target& target,
                                                       const FlowProgressCallback& progress,
                                                       const CancelToken* cancel,
                                                       Attempt& attempt) {
    HttpRequest request = _request;
    request.cancel = cancel;
    request.stallTimeout = _policy.stallLimit;
    const bool ranged = _kept > 0 && !_validator.empty() && _total;
    if (_kept > 0 && !ranged) _startOver(target);
    if (ranged) {
        request.headers.emplace_back("Range", "bytes=" + std::to_string(_kept) + "-");
        request.headers.emplace_back("If-Range", _validator);
    }

    Outcome outcome = Outcome::Complete;
    std::int64_t received = _kept;
    QFile& file = attempt.file;
    const auto writePending = [&] {
        const auto size = static_cast<qint64>(attempt.pending.size());
        if (size > 0 && file.write(attempt.pending.data(), size) != size) {
            writeFailed(target.partial, file);
        }
        attempt.pending.clear();
        _kept = received;
    };
    const auto onHead = [&](int status, const HttpHeaders& headers) {
        attempt.status = status;
        if (status == 206 && ranged) {
            const std::optional<ContentRange> range =
                parseContentRange(headerValue(headers, "content-range"));
            // Only the rest of the very file asked for may be appended: the same bytes, and the
            // same version (a server that ignores If-Range would splice two).
            if (!range || range->first != _kept || range->total != *_total ||
                !hasValidator(headers, _validator)) {
                outcome = Outcome::StartOver;
                return false;
            }
        } else if (status == 200) {
            // The whole file, from its first byte: a new file, or one the server would not
            // (or, its validator changed, could not) continue.
            if (_kept > 0) _startOver(target);
            received = 0;
            _total = httpContentLength(headers);
            _validator = validatorOf(headers);
        } else if (status == 416 && ranged) {
            outcome = Outcome::StartOver;
            return false;
        } else {
            if (isRetryableStatus(status)) {
                const std::optional<std::string> retryAfter = headerValue(headers, "retry-after");
                if (retryAfter) {
                    attempt.retryAfter = parseRetryAfter(*retryAfter, _policy.retryAfterCap);
                }
                outcome = Outcome::RetryLater;
            }
            return false;
        }
        // A file larger than it should be is refused before a byte of it is written; without
        // an announced length the expected size is what the disk must hold.
        if (target.expectedSize && _total && *_total > *target.expectedSize) {
            _abandon(target, "Download failed: the server announced " + std::to_string(*_total) +
                                 " bytes, more than the " + std::to_string(*target.expectedSize) +
                                 " bytes expected");
        }
        const std::optional<std::int64_t> size = _total ? _total : target.expectedSize;
        if (_sizeCheck && size) _sizeCheck(std::max<std::int64_t>(*size - _kept, 0), *size);
        const bool append = _kept > 0;
        const auto mode = append ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!file.open(mode | QIODevice::Unbuffered)) writeFailed(target.partial, file);
        if (append && (!file.resize(_kept) || !file.seek(_kept))) writeFailed(target.partial, file);
        if (target.record) {
            if (!_validator.empty() && _total) {
                PartialDownloadRecord{_request.url, _validator, *_total, target.sha256}.write(
                    *target.record);
            } else {
                removeQuietly(*target.record);
            }
        }
        attempt.reported = received;
        _report(progress, received);
        return true;
    };
    const auto onChunk = [&](const char* data, std::size_t size) {
        // A body without a length (chunked) stops where the file should end.
        if (target.expectedSize &&
            received + static_cast<std::int64_t>(size) > *target.expectedSize) {
            throw BodyTooLarge{"Download failed: the server sent more than the " +
                               std::to_string(*target.expectedSize) + " bytes expected"};
        }
        attempt.received += static_cast<std::int64_t>(size);
        _hash->update(data, size);
        if (attempt.pending.size() + size > kWriteChunk) writePending();
        attempt.pending.insert(attempt.pending.end(), data, data + size);
        received += static_cast<std::int64_t>(size);
        if (received - attempt.reported >= kProgressStep) {
            attempt.reported = received;
            _report(progress, received);
        }
    };

    try {
        HttpClient::stream(request, onHead, onChunk);
    } catch (const FileSystemError&) {
        throw;
    } catch (const BodyTooLarge& tooLarge) {
        // Not one byte more: the bytes are not the file, and no later run may continue them.
        file.close();
        _abandon(target, tooLarge.message);
    } catch (...) {
        // The bytes that did arrive are good: keep them for the next attempt.
        if (file.isOpen()) {
            writePending();
            file.close();
        }
        throw;
    }
    if (!file.isOpen()) {
        if (outcome == Outcome::StartOver) _startOver(target);
        if (outcome == Outcome::Complete) _failStatus(attempt.status);
        return outcome;
    }
    writePending();
    file.close();
    if (file.error() != QFileDevice::NoError) writeFailed(target.partial, file);
    if (_total && received != *_total) {
        // A body that ended early without the connection saying so.
        throw HttpInterrupted("The download ended after " + std::to_string(received) + " of " +
                              std::to_string(*_total) + " bytes");
    }
    if (attempt.reported != received) _report(progress, received);
    return Outcome::Complete;
}

void ResumableDownload::_waitBeforeRetry(std::chrono::milliseconds delay, int nextAttempt,
                                         const FlowProgressCallback& progress,
                                         const CancelToken* cancel) const {
    const auto end = std::chrono::steady_clock::now() + delay;
    int shown = -1;
    for (;;) {
        CancelToken::throwIfCanceled(cancel);
        const auto left = end - std::chrono::steady_clock::now();
        const auto seconds = static_cast<int>(std::ceil(
            std::chrono::duration<double>(std::max(left, decltype(left)::zero())).count()));
        // Once when the wait starts, then as each whole second runs out.
        if (seconds != shown && progress) {
            FlowProgress report{FlowPhase::Retrying, _kept, _total};
            report.attempt = nextAttempt;
            report.maxAttempts = _policy.maxAttempts;
            report.retryInSeconds = seconds;
            progress(report);
        }
        shown = seconds;
        if (left <= decltype(left)::zero()) return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, kCancelPoll));
    }
}

void ResumableDownload::_report(const FlowProgressCallback& progress,
                                std::int64_t received) const {
    if (progress) progress(FlowProgress{FlowPhase::Downloading, received, _total});
}
