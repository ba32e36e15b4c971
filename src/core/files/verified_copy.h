#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CancelToken;

// Copies a folder tree and then checks the copy against what was read: every file's size and
// SHA-256 (hashed from the source while it is copied, and from the copy when it is read back).
// Folders, files (with their permissions and modification times) and links (as links, never
// followed) are copied; other kinds of entry are refused. Blocking.
class VerifiedCopy {
public:
    // Bytes of file content done so far; called about every MiB and once at the end of a file.
    using Progress = std::function<void(std::int64_t bytes)>;
    // After each copied file (tests stop a copy part-way here).
    using FileCopied = std::function<void()>;

    // Copies `from` into the new folder `to` (which must not exist). Throws FileSystemError
    // (a full disk, an unreadable file) and OperationCanceled between chunks; what was copied
    // stays for the caller to delete.
    void copy(const std::string& from, const std::string& to, const Progress& progress = {},
              const CancelToken* cancel = nullptr, const FileCopied& fileCopied = {});
    // Reads every copied file back: throws FileSystemError "The copy of <file> differs from the
    // original" for a size or digest that does not match, or a file that is missing.
    void verify(const Progress& progress = {}, const CancelToken* cancel = nullptr) const;

    // The bytes of file content in the tree copied.
    std::int64_t bytes() const { return _bytes; }

private:
    struct File {
        std::string relative;  // with "/" between components
        std::int64_t size = 0;
        std::string sha256;
    };

    std::string _to;
    std::vector<File> _files;
    std::int64_t _bytes = 0;
};
