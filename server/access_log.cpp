/*
 * Formats an answered request as one JSON or plain text line and appends it to the stream. Method,
 * version and headers go through quoted() and the path through target(), so quotes and line breaks
 * in them cannot upset the line's layout. The line is built in full before the mutex is taken, so
 * requests wait for each other only while writing.
 */
#include "access_log.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "text_util.h"

namespace {

// A client's text, safe inside the quotes of a log line and short.
std::string quoted(std::string text) {
    // The cut may split a UTF-8 character, which does no harm because the loop replaces every byte
    // outside printable ASCII.
    if (text.size() > 256) text.resize(256);
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up are negative; the casts make both range tests
        // see 0 to 255.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
            c == '"' || c == '\\') {
            c = '?';
        }
    }
    return text;
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string combinedTime(std::time_t now) {
    // gmtime_r fills this local struct; gmtime would share one static buffer between request
    // threads.
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S +0000", &parts);
    return text;
}

}  // namespace

std::optional<AccessLog::Format> AccessLog::formatNamed(const std::string& name) {
    if (name == "combined") return Format::Combined;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

std::string AccessLog::target(const httplib::Request& request) {
    std::string target = request.path;
    if (request.has_param("platform")) {
        const std::string platform = request.get_param_value("platform");
        target += "?platform=" + (text_util::isSafeName(platform) ? platform : "(invalid)");
    }
    // The path is the client's; keep control characters out of the log.
    for (char& c : target) {
        // Unlike quoted(), this keeps bytes from 0x80 up, so UTF-8 paths stay readable in the log.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') c = '?';
    }
    return target;
}

void AccessLog::write(const httplib::Request& request, const Entry& entry) {
    const std::time_t now = std::time(nullptr);
    const std::string referer = quoted(withoutQuery(request.get_header_value("Referer")));
    const std::string agent = quoted(request.get_header_value("User-Agent"));
    // The count is in microseconds: 1234567 becomes 1.234567, which the text format rounds to
    // 1.235.
    const double seconds = static_cast<double>(entry.duration.count()) / 1e6;
    std::string line;
    if (_format == Format::Json) {
        // The path may hold invalid UTF-8, on which dump() would throw by default; the replace
        // handler substitutes those bytes. The indent of -1 keeps the record on one line.
        line = nlohmann::ordered_json{{"time", text_util::utcTimestamp(now)},
                                      {"client", entry.client},
                                      {"method", quoted(request.method)},
                                      {"path", target(request)},
                                      {"protocol", quoted(request.version)},
                                      {"status", entry.status},
                                      {"bytes", entry.bodyBytes},
                                      {"durationSeconds", seconds},
                                      {"referer", referer},
                                      {"userAgent", agent}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f", seconds);
        line = entry.client + " - - [" + combinedTime(now) + "] \"" + quoted(request.method) + " " +
               target(request) + " " + quoted(request.version) + "\" " +
               std::to_string(entry.status) + " " + std::to_string(entry.bodyBytes) + " \"" +
               (referer.empty() ? "-" : referer) + "\" \"" + (agent.empty() ? "-" : agent) + "\" " +
               duration;
    }
    line += "\n";
    // Write and flush share the lock, so lines of concurrent requests do not mix.
    std::lock_guard lock(_mutex);
    _out << line << std::flush;
}
