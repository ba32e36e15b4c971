#pragma once

#include <stdexcept>

// A file system failure, with the path and the system's own reason.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
