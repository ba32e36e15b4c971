/*
 * Answers each connection with one HTTP response, made from the next script step and the
 * server-wide switches. RawServer hands a socket to _session, which reads the request, copies the
 * state it needs under _mutex, decides between a bare status, 416, 206 and 200, and then streams
 * the file with the faults asked for. The lock is not held while sending, so tests can change the
 * switches or read requests() during a slow answer. Such changes reach later requests, not the one
 * under way.
 */
#include "support/flaky_file_server.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The cast matters because tolower is undefined for negative char values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Finds the first header of that name. Only the name in the request is lowered, so the caller must
// pass `name` in lower case. A header with no value gives an empty text, an absent one gives
// nullopt.
std::optional<std::string> headerOf(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != name) continue;
        const std::size_t start = line.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return std::nullopt;
}

// "bytes=<first>-": the only form the launcher sends.
std::optional<std::uint64_t> rangeStart(const std::optional<std::string>& range) {
    // rfind at position 0 is a prefix test. Closed ranges such as "bytes=0-99" and suffix ranges
    // such as "bytes=-5" fail on the last character and are treated as no range at all.
    if (!range || range->rfind("bytes=", 0) != 0 || range->back() != '-') return std::nullopt;
    // Cuts the 6 characters of "bytes=" and the final dash: "bytes=100-" has 10 characters, so 3
    // are kept, "100". A bare "bytes=-" leaves nothing and is turned down below.
    const std::string digits = range->substr(6, range->size() - 7);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        return std::nullopt;
    }
    return std::stoull(digits);
}

std::string reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// The size is measured once, here, and all lengths and ranges are computed from it, so the file
// must exist already and keep its size while it is served.
FlakyFileServer::FlakyFileServer(std::string filePath, Validator validator)
    : _filePath(std::move(filePath)),
      _size(std::filesystem::file_size(_filePath)),
      _validator(validator),
      _raw(std::make_unique<RawServer>(
          [this](RawServer& server, int socket) { _session(server, socket); })) {}

FlakyFileServer::~FlakyFileServer() { _raw.reset(); }

// Replaces whatever steps are left of an earlier script instead of adding to them.
void FlakyFileServer::script(std::vector<Step> steps) {
    std::lock_guard lock(_mutex);
    _script.assign(steps.begin(), steps.end());
}

void FlakyFileServer::dropEvery(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(_mutex);
    _dropEvery = bytes;
}

void FlakyFileServer::ignoreRanges(bool ignore) {
    std::lock_guard lock(_mutex);
    _ignoreRanges = ignore;
}

void FlakyFileServer::refuseRanges(bool refuse) {
    std::lock_guard lock(_mutex);
    _refuseRanges = refuse;
}

std::vector<FlakyFileServer::Seen> FlakyFileServer::requests() const {
    std::lock_guard lock(_mutex);
    return _seen;
}

// Builds the validator from the generation number: generation 1 gives "v1" in quotes as a strong
// tag and W/"v1" as a weak one. It reads _generation without locking, so the caller must hold
// _mutex; locking here would deadlock, as the mutex is not recursive.
std::string FlakyFileServer::_currentValidator() const {
    std::string tag = "v";
    tag += std::to_string(_generation);
    switch (_validator) {
        case Validator::StrongEtag:
            return "\"" + tag + "\"";
        case Validator::WeakEtag:
            return "W/\"" + tag + "\"";
        case Validator::LastModified:
            return "Mon, 0" + std::to_string(_generation % 10) + " Dec 2025 10:00:00 GMT";
        case Validator::None:
            break;
    }
    return "";
}

// Gives a whole header line with its line end, or nothing, so that _session can paste it into the
// head without a check. _mutex must be held, as for _currentValidator.
std::string FlakyFileServer::_validatorHeaders() const {
    if (_validator == Validator::None) return "";
    const std::string name = _validator == Validator::LastModified ? "Last-Modified" : "ETag";
    return name + ": " + _currentValidator() + "\r\n";
}

void FlakyFileServer::_session(RawServer& server, int socket) {
    const std::optional<std::string> head = RawServer::readHeadText(socket);
    // A connection without a readable request uses up no script step and is not recorded.
    if (!head) return;
    Step step;
    std::string validatorHeaders;
    std::string validator;
    std::optional<std::uint64_t> dropEvery;
    bool ignoreRanges = false;
    bool refuseRanges = false;
    const std::optional<std::string> range = headerOf(*head, "range");
    const std::optional<std::string> ifRange = headerOf(*head, "if-range");
    std::size_t seenIndex = 0;
    {
        // Step, validator and switches are taken in one locked section, so that they belong
        // together and requests arriving at once get different steps.
        std::lock_guard lock(_mutex);
        if (!_script.empty()) {
            step = _script.front();
            _script.pop_front();
        }
        validatorHeaders = _validatorHeaders();
        validator = _currentValidator();
        dropEvery = _dropEvery;
        ignoreRanges = _ignoreRanges || step.ignoreRange;
        refuseRanges = _refuseRanges;
        // An index and not a reference, because another session's push_back may move the elements.
        // The status stays 0 until the answer is decided.
        seenIndex = _seen.size();
        _seen.push_back(Seen{range, ifRange, headerOf(*head, "authorization"), 0});
    }
    // Called before the head is sent, so a client that has its answer finds the status in
    // requests() and the new validator in force. This answer still carries the old validator,
    // which was copied above.
    const auto answered = [&](int status) {
        std::lock_guard lock(_mutex);
        _seen[seenIndex].status = status;
        if (step.changeValidatorAfter) ++_generation;
    };

    if (step.status != 0) {
        std::string text = "HTTP/1.1 " + std::to_string(step.status) + " " + reason(step.status) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n";
        // Script headers come without line ends; each gets one here, and the send below adds the
        // blank line that closes the head.
        for (const std::string& line : step.headers) text += line + "\r\n";
        answered(step.status);
        RawServer::send(socket, text + "\r\n");
        return;
    }

    // If-Range: the range only while the client's validator is still the file's.
    std::optional<std::uint64_t> first = ignoreRanges ? std::nullopt : rangeStart(range);
    // A range without If-Range is dropped as well, and the client gets 200 with the whole file,
    // unless the step sets ignoreIfRange.
    if (first && !step.ignoreIfRange && (!ifRange || *ifRange != validator)) first.reset();
    int status = 200;
    std::uint64_t start = 0;
    std::string extra;
    // The last valid offset is _size - 1, so a client that already has the whole file and asks for
    // more gets 416. refuseRanges acts only on a range that passed the test above.
    if (first && (*first >= _size || refuseRanges)) {
        const std::string text = "HTTP/1.1 416 " + reason(416) + "\r\nContent-Range: bytes */" +
                                 std::to_string(_size) +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        answered(416);
        RawServer::send(socket, text);
        return;
    }
    if (first) {
        status = 206;
        // With a file of 1000 bytes and a request from 100, wrongRangeStart answers "bytes
        // 99-999/1000" and sends 901 bytes. The answer agrees with itself and differs only from
        // the request. Offset 0 has no earlier byte and stays.
        start = step.wrongRangeStart && *first > 0 ? *first - 1 : *first;
        extra = "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(_size - 1) +
                "/" + std::to_string(_size) + "\r\n";
    }
    const std::uint64_t length = _size - start;
    answered(status);
    const std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
        "\r\nAccept-Ranges: bytes\r\n" + validatorHeaders + extra + "Connection: close\r\n\r\n";
    if (!RawServer::send(socket, text)) return;

    // The step's own limit wins over the server-wide one. Content-Length still names the full
    // length, which is how the client can tell that the body was cut.
    std::optional<std::uint64_t> dropAt = step.dropAfter ? step.dropAfter : dropEvery;
    std::ifstream in(_filePath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    std::string buffer(256 * 1024, '\0');
    std::uint64_t sent = 0;
    bool stalled = false;
    while (sent < length && !server.stopping()) {
        // Each piece ends exactly at the next drop or stall point. With 1000000 bytes to send and
        // a drop at 300000, the pieces are 262144 and 37856. The subtractions cannot wrap, because
        // the loop ends at the drop point and `stalled` retires the stall point once it is
        // reached.
        std::uint64_t want = std::min<std::uint64_t>(buffer.size(), length - sent);
        if (dropAt) want = std::min(want, *dropAt - sent);
        if (step.stallAfter && !stalled) want = std::min(want, *step.stallAfter - sent);
        // Nothing is wanted when a drop or stall point is 0; the checks below then act before any
        // body byte is sent.
        if (want > 0) {
            in.read(buffer.data(), static_cast<std::streamsize>(want));
            if (step.corrupt) {
                // Inverting keeps the length, so only a look at the content shows the damage: 0x41
                // becomes 0xBE.
                for (std::uint64_t i = 0; i < want; ++i) buffer[i] = static_cast<char>(~buffer[i]);
            }
            if (!RawServer::send(socket, std::string(buffer.data(), want))) break;
            sent += want;
            _bytesSent += want;
        }
        // Tested before the stall, so when both points are equal the connection closes without a
        // pause.
        if (dropAt && sent >= *dropAt) break;
        if (step.stallAfter && !stalled && sent >= *step.stallAfter) {
            stalled = true;
            const auto until = std::chrono::steady_clock::now() + step.stallFor;
            // Waits in slices of 20 ms so that stopping the server does not have to sit out the
            // whole stall.
            while (std::chrono::steady_clock::now() < until && !server.stopping()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
}
