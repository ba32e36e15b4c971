#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct archive;

// Writes a ZIP, gzip-compressed TAR or plain TAR archive with libarchive's writer, entry by entry,
// with entry names exactly as given (crafted names included). Large entries are streamed, so
// archives bigger than memory can be made. Finishes the file on close() or destruction.
class ArchiveBuilder {
public:
    enum class Format { Zip, TarGz, Tar };

    ArchiveBuilder(const std::string& path, Format format);
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    ArchiveBuilder& file(const std::string& name, const std::string& content);
    ArchiveBuilder& folder(const std::string& name);
    ArchiveBuilder& symlink(const std::string& name, const std::string& target);
    ArchiveBuilder& hardlink(const std::string& name, const std::string& target);
    // An entry with a raw mode (file-type bits included, or none) and content; in a ZIP the
    // mode is stored as the Unix attributes of an entry made on Unix.
    ArchiveBuilder& entry(const std::string& name, unsigned mode, const std::string& content);
    // A file of `size` bytes whose content `fill` produces chunk by chunk.
    ArchiveBuilder& largeFile(const std::string& name, std::int64_t size,
                              const std::function<void(char* data, std::size_t size)>& fill);
    void close();
    // Bytes of the archive file written so far.
    std::int64_t bytesWritten() const;

    // Zip only: rewrites, in the central directory of a finished ZIP file, each entry's host
    // system (the high byte of "version made by": 0 MS-DOS, 3 Unix) and external attributes
    // (Unix mode in the high 16 bits, MS-DOS attributes in the low ones).
    static void editZipDirectory(
        const std::string& path,
        const std::function<void(const std::string& name, unsigned& hostSystem,
                                 std::uint32_t& externalAttributes)>& edit);

private:
    void _header(const std::string& name, unsigned mode, std::int64_t size,
                 const std::string& symlink, const std::string& hardlink);
    void _data(const char* data, std::size_t size);

    archive* _writer = nullptr;
    Format _format;
};

// The file name suffix of an archive of that format: ".zip", ".tar.gz" or ".tar".
std::string formatSuffix(ArchiveBuilder::Format format);
