#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

// One line per answered request, in the combined log format (with the duration in seconds
// added at the end, as web servers commonly do) or as JSON lines: client address, time,
// request line, status, the body bytes really sent, referrer, user agent and duration. The
// query is dropped except for the platform, and no header but Referer (without its query)
// and User-Agent is written, so no key or token reaches the log.
class AccessLog {
public:
    enum class Format { Combined, Json };

    AccessLog(std::ostream& out, Format format) : _out(out), _format(format) {}

    struct Entry {
        std::string client;
        int status = 0;
        std::uint64_t bodyBytes = 0;
        std::chrono::microseconds duration{0};
    };
    void write(const httplib::Request& request, const Entry& entry);

    // The request's path as the log names it: the platform is the only query value kept, and
    // control characters and quotes are replaced.
    static std::string target(const httplib::Request& request);
    // "combined" or "json"; nullopt for anything else.
    static std::optional<Format> formatNamed(const std::string& name);

private:
    std::ostream& _out;
    Format _format;
    std::mutex _mutex;
};
