#pragma once

#include <cstdint>
#include <string>

// A small tmpfs mounted on a temporary folder for the lifetime of the object, so that a test
// can fill a real file system. Mounting needs root (the tests run as root in CI); where it is
// not possible, mounted() is false and skipReason() says why. Linux only.
class TinyFilesystem {
public:
    explicit TinyFilesystem(std::uint64_t bytes);
    ~TinyFilesystem();
    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;

    bool mounted() const { return _mounted; }
    const std::string& skipReason() const { return _skipReason; }
    std::string path() const { return _path; }
    std::string file(const std::string& relative) const { return _path + "/" + relative; }

    // Fills every free byte with a file of its own, so that the next write fails with ENOSPC.
    void fill() const;
    // Frees the space fill() took.
    void unfill() const;

private:
    std::string _path;
    bool _mounted = false;
    std::string _skipReason;
};
