#pragma once

#include <stdexcept>

// A file system failure, with the path and the system's own reason.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file or folder that the system kept refusing to move because something has it open (on
// Windows a running program, an open document, or a scanner that did not let go in time).
class FileInUseError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};
