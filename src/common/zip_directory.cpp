/*
 * Finds a ZIP file's end record by searching its tail, follows it (or its ZIP64 counterpart) to
 * the central directory, and walks that directory entry by entry. Every read of the file goes
 * through one bounds-checked helper, and numbers are decoded from the raw bytes as little-endian.
 * Each entry's local header is then visited to learn where its data starts. Any inconsistency ends
 * the whole call with an exception, so a caller never gets a partial list.
 */
#include "common/zip_directory.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
    throw std::runtime_error(path + ": not a readable ZIP archive (" + what + ")");
}

// Builds the number from the highest byte down, so the host's byte order does not matter: the
// bytes 50 4b 05 06 give 0x06054b50. The cast to unsigned char keeps bytes of 0x80 and above from
// being sign-extended into the upper bits.
std::uint64_t little(const char* data, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    }
    return value;
}

QByteArray readAt(QFile& file, std::uint64_t offset, std::uint64_t size, const std::string& path) {
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, offset
    // 90 with size 20 fails because only 10 bytes remain. Testing before reading also keeps a
    // forged size from asking for a huge buffer.
    if (offset > static_cast<std::uint64_t>(file.size()) ||
        size > static_cast<std::uint64_t>(file.size()) - offset ||
        !file.seek(static_cast<qint64>(offset))) {
        damaged(path, "a record points outside the file");
    }
    QByteArray bytes = file.read(static_cast<qint64>(size));
    if (static_cast<std::uint64_t>(bytes.size()) != size) damaged(path, "short read");
    return bytes;
}

}  // namespace

std::vector<ZipDirectoryEntry> readZipDirectory(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read " + path + ": " + file.errorString().toStdString());
    }
    const auto size = static_cast<std::uint64_t>(file.size());
    if (size < 22) damaged(path, "too short");
    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    const std::uint64_t tail = std::min<std::uint64_t>(size, 22 + 65535);
    const QByteArray end = readAt(file, size - tail, tail, path);
    qsizetype at = -1;
    // Searches backwards, so the match nearest the end of the file wins; starting 22 bytes before
    // the end leaves room for a full record at each position tried.
    for (qsizetype i = end.size() - 22; i >= 0; --i) {
        if (little(end.constData() + i, 4) == kEndOfDirectory) {
            at = i;
            break;
        }
    }
    if (at < 0) damaged(path, "no end of central directory");
    const char* record = end.constData() + at;
    std::uint64_t count = little(record + 10, 2);
    std::uint64_t directorySize = little(record + 12, 4);
    std::uint64_t directoryOffset = little(record + 16, 4);
    // Turns the position within the tail into one in the file: with size 100000 and tail 65557, a
    // match at 65535 lies at 34443 + 65535 = 99978.
    const std::uint64_t endOffset = size - tail + static_cast<std::uint64_t>(at);
    if (endOffset >= 20) {
        // A ZIP64 locator, when present, takes the 20 bytes directly before the end record.
        // Without its signature there, the 16-bit and 32-bit values read above stand.
        const QByteArray locator = readAt(file, endOffset - 20, 20, path);
        if (little(locator.constData(), 4) == kZip64Locator) {
            const QByteArray zip64 = readAt(file, little(locator.constData() + 8, 8), 56, path);
            if (little(zip64.constData(), 4) != kZip64End) damaged(path, "bad ZIP64 end record");
            count = little(zip64.constData() + 32, 8);
            directorySize = little(zip64.constData() + 40, 8);
            directoryOffset = little(zip64.constData() + 48, 8);
        }
    }
    const QByteArray directory = readAt(file, directoryOffset, directorySize, path);
    std::vector<ZipDirectoryEntry> entries;
    qsizetype pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // This also bounds a false count: each pass consumes at least 46 directory bytes, so the
        // loop runs out of directory long before a huge count is reached.
        if (pos + 46 > directory.size()) damaged(path, "central directory cut short");
        const char* head = directory.constData() + pos;
        if (little(head, 4) != kDirectoryEntry) damaged(path, "bad central directory entry");
        ZipDirectoryEntry entry;
        entry.flags = static_cast<std::uint16_t>(little(head + 8, 2));
        entry.utf8Name = (entry.flags & 0x0800) != 0;
        entry.method = static_cast<std::uint16_t>(little(head + 10, 2));
        entry.compressedSize = little(head + 20, 4);
        entry.uncompressedSize = little(head + 24, 4);
        const auto nameLength = static_cast<qsizetype>(little(head + 28, 2));
        const auto extraLength = static_cast<qsizetype>(little(head + 30, 2));
        const auto commentLength = static_cast<qsizetype>(little(head + 32, 2));
        entry.offset = little(head + 42, 4);
        // Must come before the name and extra field are touched, since both are read through raw
        // pointers below.
        if (pos + 46 + nameLength + extraLength + commentLength > directory.size()) {
            damaged(path, "central directory entry cut short");
        }
        entry.name.assign(head + 46, static_cast<std::size_t>(nameLength));
        // ZIP64: the 8-byte values stand in the extra field for each 32-bit one that is full.
        const char* extra = head + 46 + nameLength;
        for (qsizetype e = 0; e + 4 <= extraLength;) {
            const auto id = little(extra + e, 2);
            const auto length = static_cast<qsizetype>(little(extra + e + 2, 2));
            // A block that claims more than the extra field holds ends the walk without an error;
            // the values read so far are kept.
            if (e + 4 + length > extraLength) break;
            if (id == 0x0001) {
                const char* value = extra + e + 4;
                qsizetype used = 0;
                // The order is fixed, and only full fields take up 8 bytes. If just the sizes fit
                // in 32 bits, the offset is the first value in the block, not the third.
                for (std::uint64_t* field :
                     {&entry.uncompressedSize, &entry.compressedSize, &entry.offset}) {
                    if (*field == 0xffffffffu && used + 8 <= length) {
                        *field = little(value + used, 8);
                        used += 8;
                    }
                }
            }
            e += 4 + length;
        }
        pos += 46 + nameLength + extraLength + commentLength;

        // The local header has its own name and extra lengths, which may differ from the
        // directory's, so the data position is computed from these: offset 100, name 5 and extra
        // 20 give 155.
        const QByteArray local = readAt(file, entry.offset, 30, path);
        if (little(local.constData(), 4) != kLocalHeader) damaged(path, "bad local header");
        entry.dataOffset = entry.offset + 30 + little(local.constData() + 26, 2) +
                           little(local.constData() + 28, 2);
        // The first test keeps the subtraction from wrapping; data that ends exactly at the end of
        // the file passes.
        if (entry.dataOffset > size || entry.compressedSize > size - entry.dataOffset) {
            damaged(path, "an entry runs past the end");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
