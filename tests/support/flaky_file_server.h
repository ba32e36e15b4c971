#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/raw_server.h"

// Serves one file at any path over HTTP/1.1 on 127.0.0.1, the way a CDN does (Content-Length,
// ETag or Last-Modified, Range with If-Range, 206 and 416), and breaks the exchanges its script
// tells it to: drop the connection after some bytes, stall, answer a status, ignore the range,
// send other bytes than asked for, change its validator. Each request takes the next step of
// the script; once the script is used up, requests are served well (or with `dropEvery`).
class FlakyFileServer {
public:
    enum class Validator { StrongEtag, WeakEtag, LastModified, None };

    // What one request gets.
    struct Step {
        // Answer this status with an empty body instead of the file (0: serve the file).
        int status = 0;
        // Sent with the status answer, e.g. "Retry-After: 1".
        std::vector<std::string> headers;
        // Close the connection after this many body bytes.
        std::optional<std::uint64_t> dropAfter;
        // After this many body bytes, send nothing for `stallFor` (then go on, if the client
        // is still there).
        std::optional<std::uint64_t> stallAfter;
        std::chrono::milliseconds stallFor{0};
        // Answer a range request with 200 and the whole file.
        bool ignoreRange = false;
        // Answer a range request with a 206 even when its If-Range no longer names the file's
        // validator, as servers that ignore If-Range do.
        bool ignoreIfRange = false;
        // Answer a range request with a 206 that starts one byte early.
        bool wrongRangeStart = false;
        // Send every body byte inverted (bytes that will not match the digest).
        bool corrupt = false;
        // After this answer, the file's validator changes (the same bytes, redeployed).
        bool changeValidatorAfter = false;
    };

    // What the server saw of each request.
    struct Seen {
        std::optional<std::string> range;
        std::optional<std::string> ifRange;
        std::optional<std::string> authorization;
        int status = 0;
    };

    FlakyFileServer(std::string filePath, Validator validator = Validator::StrongEtag);
    ~FlakyFileServer();

    std::string url(const std::string& path = "/file") const { return _raw->url(path); }

    void script(std::vector<Step> steps);
    // Every good answer drops the connection after this many body bytes (none: never).
    void dropEvery(std::optional<std::uint64_t> bytes);
    // Range requests are always answered with 200 and the whole file.
    void ignoreRanges(bool ignore);
    // Range requests are always answered with 416, whatever they ask for.
    void refuseRanges(bool refuse);

    std::vector<Seen> requests() const;
    // Body bytes sent over all requests.
    std::uint64_t bytesSent() const { return _bytesSent.load(); }

private:
    void _session(RawServer& server, int socket);
    std::string _validatorHeaders() const;
    std::string _currentValidator() const;

    std::string _filePath;
    std::uint64_t _size = 0;
    Validator _validator;
    mutable std::mutex _mutex;
    int _generation = 1;
    std::deque<Step> _script;
    std::optional<std::uint64_t> _dropEvery;
    bool _ignoreRanges = false;
    bool _refuseRanges = false;
    std::vector<Seen> _seen;
    std::atomic<std::uint64_t> _bytesSent{0};
    // Last, so that its sessions end before the fields they use.
    std::unique_ptr<RawServer> _raw;
};
