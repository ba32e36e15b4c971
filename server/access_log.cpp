#include "access_log.h"

#include <chrono>

#include "text_util.h"

std::string AccessLog::target(const httplib::Request& request) {
    std::string target = request.path;
    if (request.has_param("platform")) {
        const std::string platform = request.get_param_value("platform");
        target += "?platform=" + (text_util::isSafeName(platform) ? platform : "(invalid)");
    }
    // The path is the client's; keep control characters out of the log.
    for (char& c : target) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') c = '?';
    }
    return target;
}

void AccessLog::write(const httplib::Request& request, const httplib::Response& response) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string length = response.get_header_value("Content-Length");
    if (length.empty()) length = std::to_string(response.body.size());
    const std::string line = text_util::utcTimestamp(now) + " " + request.remote_addr + " \"" +
                             request.method + " " + target(request) + "\" " +
                             std::to_string(response.status) + " " + length + "\n";
    std::lock_guard lock(_mutex);
    _out << line << std::flush;
}
