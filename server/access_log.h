#pragma once

#include <httplib.h>

#include <mutex>
#include <ostream>
#include <string>

// One line per answered request: time, peer, method, path, status and length. Headers, bodies
// and query values other than the platform are never written, so no key or token reaches it.
class AccessLog {
public:
    explicit AccessLog(std::ostream& out) : _out(out) {}
    void write(const httplib::Request& request, const httplib::Response& response);

    // The request's path as the log names it: the platform is the only query value kept, and
    // control characters and quotes are replaced.
    static std::string target(const httplib::Request& request);

private:
    std::ostream& _out;
    std::mutex _mutex;
};
