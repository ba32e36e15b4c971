#pragma once

#include <cstdint>
#include <string>

// An exclusive lock that the operating system keeps on a lock file, so that launcher processes
// take turns (flock on Linux, LockFileEx on Windows). The file is created when missing and its
// content is never touched. The lock ends with unlock(), the object, or the process.
//
// Within one process each holder needs its own object, and the process must keep its own
// holders apart (a second object on the same file waits for the first one like another
// process would).
class OsFileLock {
public:
    explicit OsFileLock(std::string path);
    ~OsFileLock();
    OsFileLock(const OsFileLock&) = delete;
    OsFileLock& operator=(const OsFileLock&) = delete;

    // Takes the lock if no one holds it; false when another holder has it. Throws
    // FileSystemError when the lock file cannot be opened or locked for another reason.
    bool tryLock();
    // Waits until the lock is ours.
    void lock();
    void unlock() noexcept;
    bool isLocked() const { return _handle != kNoHandle; }
    const std::string& path() const { return _path; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    // Opens the file; the handle stays open exactly while the lock is held.
    void _open();

    std::string _path;
    std::intptr_t _handle = kNoHandle;
};
