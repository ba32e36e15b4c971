#pragma once

#include <httplib.h>

#include <mutex>
#include <ostream>

// One line per answered request: time, peer, method, path, status and length. Headers, bodies
// and query values other than the platform are never written, so no key or token reaches it.
class AccessLog {
public:
    explicit AccessLog(std::ostream& out) : _out(out) {}
    void write(const httplib::Request& request, const httplib::Response& response);

private:
    std::ostream& _out;
    std::mutex _mutex;
};
