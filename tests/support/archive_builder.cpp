/*
 * Drives libarchive's writer to make test archives, and patches the directory of a finished ZIP in
 * place. The constructor picks format, name encoding and filter and then opens the file; after
 * that each entry is a header from _header followed by as much content as that header announced,
 * sent through _data. Failures surface as exceptions through check. Entries and byte counts need a
 * live _writer, so they must come before close(), while editZipDirectory works on the closed file
 * and shares no state with the builder.
 */
#include "support/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include "os/win_text.h"
#endif

namespace {

// Lets ARCHIVE_OK and ARCHIVE_WARN pass and throws for anything lower, such as ARCHIVE_FAILED or
// ARCHIVE_FATAL. The writer may hold no error text, hence the fallback.
void check(archive* writer, int result, const char* what) {
    if (result < ARCHIVE_WARN) {
        const char* text = archive_error_string(writer);
        throw std::runtime_error(std::string(what) + ": " + (text ? text : "libarchive error"));
    }
}

// Reads two little-endian bytes: 0x34 0x12 gives 0x1234. The casts to unsigned char keep bytes
// from 0x80 up from being sign-extended into the high half. The caller must make sure that at + 1
// is inside the string.
std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Joins two le16 halves, low half first. The high half is widened before the shift so that its top
// bit never lands in a signed int.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

}  // namespace

ArchiveBuilder::ArchiveBuilder(const std::string& path, Format format)
    : _writer(archive_write_new()), _format(format) {
    if (format == Format::Zip) {
        check(_writer, archive_write_set_format_zip(_writer), "zip format");
#ifdef _WIN32
        // Names in UTF-8 with the zip's UTF-8 flag, as Linux writes them, not in the code page.
        check(_writer, archive_write_set_options(_writer, "hdrcharset=UTF-8"), "zip names");
#endif
    } else {
        check(_writer, archive_write_set_format_pax_restricted(_writer), "tar format");
#ifdef _WIN32
        // The names' UTF-8 bytes as they are; converting them would go through the code page.
        check(_writer, archive_write_set_options(_writer, "hdrcharset=BINARY"), "tar names");
#endif
        // Gzip is a filter around the tar stream, not a format of its own, so both TAR kinds share
        // the setup above.
        if (format == Format::TarGz) {
            check(_writer, archive_write_add_filter_gzip(_writer), "gzip filter");
        }
    }
    // Opening comes last because libarchive takes the format, options and filters only before the
    // file is open. The path doubles as the label of the error.
    check(_writer, archive_write_open_filename(_writer, path.c_str()), path.c_str());
}

// Finishes an archive that close() did not. The results are dropped because a destructor must not
// throw, so a test that cares about write errors has to call close() itself.
ArchiveBuilder::~ArchiveBuilder() {
    if (_writer) {
        archive_write_close(_writer);
        archive_write_free(_writer);
    }
}

void ArchiveBuilder::close() {
    // If this throws, _writer is still set and the destructor frees it. On success the pointer is
    // cleared below, which keeps the destructor from freeing it a second time.
    check(_writer, archive_write_close(_writer), "close");
    archive_write_free(_writer);
    _writer = nullptr;
}

// Filter -1 is the last one in the chain, so for a .tar.gz this counts compressed bytes.
std::int64_t ArchiveBuilder::bytesWritten() const { return archive_filter_bytes(_writer, -1); }

// Starts an entry; empty symlink and hardlink texts mean that it is not a link. The size is a
// promise: the caller has to send exactly that many bytes through _data before the next header.
void ArchiveBuilder::_header(const std::string& name, unsigned mode, std::int64_t size,
                             const std::string& symlink, const std::string& hardlink) {
    archive_entry* entry = archive_entry_new();
#ifdef _WIN32
    // Not in the machine's code page: the names are UTF-8, as on Linux. The zip writer takes
    // them wide and writes UTF-8; the tar writer takes the bytes as they are.
    if (_format == Format::Zip) {
        archive_entry_copy_pathname_w(entry, win_text::widen(name).c_str());
    } else {
        archive_entry_copy_pathname(entry, name.c_str());
    }
#else
    archive_entry_copy_pathname(entry, name.c_str());
#endif
    archive_entry_set_mode(entry, mode);
    archive_entry_set_size(entry, size);
    // A fixed time keeps the archive independent of the clock.
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (!symlink.empty()) archive_entry_copy_symlink(entry, symlink.c_str());
    if (!hardlink.empty()) archive_entry_copy_hardlink(entry, hardlink.c_str());
    // The result is kept until the entry is freed, since check may throw and would leak it.
    const int result = archive_write_header(_writer, entry);
    archive_entry_free(entry);
    check(_writer, result, name.c_str());
}

// libarchive may take fewer bytes than offered, so the rest is offered again until nothing is
// left. An empty range makes no call.
void ArchiveBuilder::_data(const char* data, std::size_t size) {
    while (size > 0) {
        const la_ssize_t written = archive_write_data(_writer, data, size);
        // Zero counts as failure too, as the loop would otherwise never advance. Passing
        // ARCHIVE_FATAL makes check throw whatever the return value was.
        if (written <= 0) check(_writer, ARCHIVE_FATAL, "data");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

ArchiveBuilder& ArchiveBuilder::file(const std::string& name, const std::string& content) {
    return entry(name, AE_IFREG | 0644, content);
}

ArchiveBuilder& ArchiveBuilder::folder(const std::string& name) {
    _header(name, AE_IFDIR | 0755, 0, "", "");
    return *this;
}

ArchiveBuilder& ArchiveBuilder::symlink(const std::string& name, const std::string& target) {
    _header(name, AE_IFLNK | 0777, 0, target, "");
    return *this;
}

// The header alone is the entry: size 0 and a link target, with no data after it. The mode is that
// of a regular file, because hard links have no file type of their own.
ArchiveBuilder& ArchiveBuilder::hardlink(const std::string& name, const std::string& target) {
    _header(name, AE_IFREG | 0644, 0, "", target);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::entry(const std::string& name, unsigned mode,
                                      const std::string& content) {
    _header(name, mode, static_cast<std::int64_t>(content.size()), "", "");
    _data(content.data(), content.size());
    return *this;
}

// Reuses one buffer of 1 MiB, so memory use does not grow with the size. A size of 2.5 MiB calls
// fill with 1048576, 1048576 and 524288 bytes; a size of 0 never calls it. fill must write the
// whole piece, as the buffer still holds the previous one.
ArchiveBuilder& ArchiveBuilder::largeFile(
    const std::string& name, std::int64_t size,
    const std::function<void(char* data, std::size_t size)>& fill) {
    _header(name, AE_IFREG | 0644, size, "", "");
    std::vector<char> chunk(1 << 20);
    for (std::int64_t left = size; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
        fill(chunk.data(), piece);
        _data(chunk.data(), piece);
        left -= static_cast<std::int64_t>(piece);
    }
    return *this;
}

// Loads the whole file, walks the central directory and writes everything back. Only fixed-width
// fields are overwritten, so no offset or length in the file moves. The local header in front of
// each entry's data keeps its old values.
void ArchiveBuilder::editZipDirectory(
    const std::string& path, const std::function<void(const std::string& name, unsigned& hostSystem,
                                                      std::uint32_t& externalAttributes)>& edit) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Searched from the back because this record closes the file, and the same four bytes could
    // also occur earlier in entry data.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("no end of central directory");
    const std::size_t count = le16(bytes, end + 10);
    std::size_t at = le32(bytes, end + 16);
    for (std::size_t i = 0; i < count; ++i) {
        // Checked at each step, so a wrong offset or length stops the walk before unrelated bytes
        // are changed.
        if (bytes.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) {
            throw std::runtime_error("bad central directory");
        }
        const std::size_t nameLength = le16(bytes, at + 28);
        const std::size_t extraLength = le16(bytes, at + 30);
        const std::size_t commentLength = le16(bytes, at + 32);
        unsigned hostSystem = static_cast<unsigned char>(bytes[at + 5]);
        std::uint32_t attributes = le32(bytes, at + 38);
        edit(bytes.substr(at + 46, nameLength), hostSystem, attributes);
        // Only the low byte of what edit left in hostSystem is stored.
        bytes[at + 5] = static_cast<char>(hostSystem);
        // Written back in little-endian order: 0x81A40000, a regular file with mode 0644, becomes
        // 00 00 A4 81.
        for (int b = 0; b < 4; ++b) bytes[at + 38 + b] = static_cast<char>(attributes >> (8 * b));
        // A record is 46 fixed bytes and three variable parts: a name of 5, extra data of 24 and
        // no comment put the next one 75 bytes on.
        at += 46 + nameLength + extraLength + commentLength;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string formatSuffix(ArchiveBuilder::Format format) {
    switch (format) {
        case ArchiveBuilder::Format::Zip:
            return ".zip";
        case ArchiveBuilder::Format::TarGz:
            return ".tar.gz";
        case ArchiveBuilder::Format::Tar:
            break;
    }
    return ".tar";
}
