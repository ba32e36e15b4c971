/*
 * Fetches chosen ZIP entries from a remote archive with HTTP range requests and unpacks each into
 * its own file. The entries are sorted by offset and merged into spans; each span is one request,
 * whose bytes are handed in order to an EntryWriter per entry, while the bytes between entries are
 * dropped. A writer takes the local header first, then writes and hashes the data, and finish()
 * must follow the last byte, because size and digest are checked there. Any mismatch or unexpected
 * answer ends the fetch with an exception, and a partly written file stays where it is.
 */
#include "manifest/zip_entry_fetcher.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "common/sha256.h"
#include "errors.h"
#include "manifest/manifest_files.h"

namespace {

// Reads a little-endian number by starting at its last byte: the bytes 34 12 (hex) give 0x12, then
// 0x1234. The cast to unsigned keeps bytes from 0x80 up from being sign-extended.
std::uint64_t little(const std::string& data, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

[[noreturn]] void mismatch(const FileManifestEntry& entry, const std::string& why) {
    throw InstallException(entry.path + " from the server does not match the manifest (" + why +
                           ")");
}

// One entry as its bytes arrive: its local header, then its data, inflated and hashed into
// the destination file.
class EntryWriter {
public:
    EntryWriter(const FileManifestEntry& entry, const std::string& destination)
        : _entry(entry), _range(*entry.zip), _file(QString::fromStdString(destination)) {
        if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw FileSystemError("Cannot write " + destination + ": " +
                                  _file.errorString().toStdString());
        }
        if (_range.method == 8) {
            _inflate = std::make_unique<z_stream>();
            // Negative window bits select raw deflate, since ZIP data carries no zlib header or
            // trailer. If this fails, the destructor does not run, and there is no inflater state
            // to end.
            if (inflateInit2(_inflate.get(), -MAX_WBITS) != Z_OK) {
                throw InstallException("Cannot inflate " + entry.path);
            }
        }
    }
    ~EntryWriter() {
        if (_inflate) inflateEnd(_inflate.get());
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Bytes of the entry's range, in order.
    void feed(const char* data, std::size_t size) {
        const auto headerSize = static_cast<std::size_t>(_range.dataOffset - _range.offset);
        // The header may arrive in pieces. With a header of 39 bytes and chunks of 25 and 100, the
        // first chunk is stored, the second gives 14 and triggers the check, and its other 86
        // bytes are data.
        if (_header.size() < headerSize) {
            const std::size_t take = std::min(size, headerSize - _header.size());
            _header.append(data, take);
            data += take;
            size -= take;
            if (_header.size() == headerSize) _checkHeader();
        }
        if (size == 0) return;
        if (!_inflate) return _write(data, size);
        _inflate->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        _inflate->avail_in = static_cast<uInt>(size);
        // Each pass offers the whole output buffer again, as a small input can inflate to many
        // times its size.
        while (_inflate->avail_in > 0 && !_ended) {
            _inflate->next_out = reinterpret_cast<Bytef*>(_out);
            _inflate->avail_out = sizeof(_out);
            const int result = inflate(_inflate.get(), Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) mismatch(_entry, "damaged data");
            _write(_out, sizeof(_out) - _inflate->avail_out);
            if (result == Z_STREAM_END) _ended = true;
        }
    }

    void finish() {
        if (_inflate) {
            // What is still buffered inside the inflater.
            while (!_ended) {
                _inflate->next_out = reinterpret_cast<Bytef*>(_out);
                _inflate->avail_out = sizeof(_out);
                // No input is left here, so a full output buffer means more may follow and the
                // loop goes on, while room left over without the end of the stream means that data
                // is missing.
                const int result = inflate(_inflate.get(), Z_FINISH);
                _write(_out, sizeof(_out) - _inflate->avail_out);
                if (result == Z_STREAM_END) {
                    _ended = true;
                } else if (result != Z_OK && result != Z_BUF_ERROR) {
                    mismatch(_entry, "damaged data");
                } else if (_inflate->avail_out != 0) {
                    mismatch(_entry, "cut short");
                }
            }
        }
        _file.close();
        if (_file.error() != QFileDevice::NoError) {
            throw FileSystemError("Cannot write " + _file.fileName().toStdString() + ": " +
                                  _file.errorString().toStdString());
        }
        if (_written != _entry.size) mismatch(_entry, "other size");
        // The digest is known only after the last byte, so the file is already complete on disk
        // when it is refused; the execute bit is set only once it matches.
        if (_hash.hexDigest() != _entry.sha256) mismatch(_entry, "other SHA-256");
        if (_entry.executable) manifest_files::makeExecutable(_file.fileName().toStdString());
    }

private:
    void _checkHeader() const {
        // A ZIP local header has 30 fixed bytes, with the lengths of the name and the extra field
        // at 26 and 28. A 9-byte name and no extra field must give 39 bytes, or the manifest's
        // data offset does not fit this archive.
        const std::size_t names = little(_header, 26, 2) + little(_header, 28, 2);
        if (little(_header, 0, 4) != 0x04034b50 || 30 + names != _header.size()) {
            mismatch(_entry, "no entry at its offset");
        }
    }

    void _write(const char* data, std::size_t size) {
        if (size == 0) return;
        // Never more than the manifest's size: a crafted stream cannot fill the disk.
        if (_written + static_cast<std::int64_t>(size) > _entry.size) mismatch(_entry, "too long");
        _hash.update(data, size);
        if (_file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            throw FileSystemError("Cannot write " + _file.fileName().toStdString() + ": " +
                                  _file.errorString().toStdString());
        }
        _written += static_cast<std::int64_t>(size);
    }

    // Held by reference, so the entry must outlive the writer.
    const FileManifestEntry& _entry;
    ZipEntryRange _range;
    QFile _file;
    std::string _header;
    std::unique_ptr<z_stream> _inflate;
    bool _ended = false;
    // Makes the object large; fetch() creates it on the heap.
    char _out[256 * 1024];
    Sha256 _hash;
    std::int64_t _written = 0;
};

// Reads both ranges unchecked, so entries without one must be ruled out before sorting.
bool byOffset(const FileManifestEntry* a, const FileManifestEntry* b) {
    return a->zip->offset < b->zip->offset;
}

}  // namespace

ZipEntryFetcher::ZipEntryFetcher(HttpRequest request) : _request(std::move(request)) {}

// Takes the list by value, since it sorts it; the caller's order stays as it was. Span ends are
// exclusive.
std::vector<ByteSpan> ZipEntryFetcher::spansOf(std::vector<const FileManifestEntry*> entries) {
    for (const FileManifestEntry* entry : entries) {
        if (!entry->zip) throw std::invalid_argument(entry->path + " has no byte range");
    }
    std::sort(entries.begin(), entries.end(), byOffset);
    std::vector<ByteSpan> spans;
    for (const FileManifestEntry* entry : entries) {
        const ZipEntryRange& range = *entry->zip;
        // Entries are sorted, so comparing with the last span is enough. An entry listed twice is
        // refused here as well.
        if (!spans.empty() && range.offset < spans.back().end) {
            throw std::invalid_argument("the manifest's byte ranges overlap");
        }
        // A small gap is downloaded along with its neighbours to save a request. Entries that
        // touch have a gap of 0 and are merged.
        if (!spans.empty() && range.offset - spans.back().end <= kMergeGap) {
            spans.back().end = range.end();
        } else {
            spans.push_back({range.offset, range.end()});
        }
    }
    return spans;
}

std::int64_t ZipEntryFetcher::bytesOf(const std::vector<const FileManifestEntry*>& entries) {
    std::int64_t total = 0;
    // Gaps inside merged spans count too, because they are downloaded.
    for (const ByteSpan& span : spansOf(entries)) total += span.size();
    return total;
}

void ZipEntryFetcher::fetch(std::vector<const FileManifestEntry*> entries,
                            const Destination& destinationOf, const Progress& progress) {
    // Has to come before the sort below: it throws for an entry without a byte range, which
    // byOffset would dereference.
    const std::vector<ByteSpan> spans = spansOf(entries);
    std::sort(entries.begin(), entries.end(), byOffset);
    std::int64_t total = 0;
    for (const ByteSpan& span : spans) total += span.size();
    if (progress) progress(_received, total);

    // Carries over from span to span, which works because spans and entries are in the same order
    // and no entry is split between two spans.
    std::size_t next = 0;  // the first entry not yet finished
    for (const ByteSpan& span : spans) {
        HttpRequest request = _request;
        request.method = "GET";
        // The header's last position is inclusive, while the span's end is not: a span from 100 to
        // 200 asks for "bytes=100-199".
        request.headers.emplace_back(
            "Range", "bytes=" + std::to_string(span.first) + "-" + std::to_string(span.end - 1));
        std::int64_t position = span.first;
        std::unique_ptr<EntryWriter> writer;
        const auto onHead = [&](int status, const HttpHeaders& headers) {
            // A 200 means that the Range header was ignored. Throwing here, before the body is
            // taken, avoids receiving the whole archive.
            if (status == 200) {
                throw RangesNotServed("The server sent the whole archive for a part of it");
            }
            if (status != 206) throw InstallException("Download failed: " + std::to_string(status));
            std::string contentRange;
            for (const auto& [name, value] : headers) {
                if (QString::fromStdString(name).compare("content-range", Qt::CaseInsensitive) ==
                    0) {
                    contentRange = value;
                }
            }
            // The closing "/" is part of the comparison, so that "bytes 0-9/" does not accept an
            // answer of "bytes 0-99/500". The archive's total length after it is not compared.
            const std::string wanted =
                "bytes " + std::to_string(span.first) + "-" + std::to_string(span.end - 1) + "/";
            if (!contentRange.starts_with(wanted)) {
                throw RangesNotServed("The server sent another part than asked for");
            }
            return true;
        };
        const auto onChunk = [&](const char* data, std::size_t size) {
            // One chunk can cover several entries. If entries at 0-100 and 130-200 share a span, a
            // first chunk of 150 bytes gives 100 to the first writer, which finishes, drops 30 as
            // the gap, and opens the second writer with the last 20.
            while (size > 0) {
                if (position >= span.end) throw HttpInterrupted("The server sent too much");
                const FileManifestEntry* entry = next < entries.size() ? entries[next] : nullptr;
                std::int64_t until = span.end;
                if (entry && position < entry->zip->offset) {
                    until = std::min(until, entry->zip->offset);  // a gap between entries
                } else if (entry) {
                    if (!writer)
                        writer = std::make_unique<EntryWriter>(*entry, destinationOf(*entry));
                    until = entry->zip->end();
                }
                const auto take = static_cast<std::size_t>(
                    std::min<std::int64_t>(until - position, static_cast<std::int64_t>(size)));
                if (writer && position >= entry->zip->offset) writer->feed(data, take);
                data += take;
                size -= take;
                position += static_cast<std::int64_t>(take);
                // Dropped gap bytes count as well, matching the total, which is made of whole
                // spans.
                _received += static_cast<std::int64_t>(take);
                // Finishing at the exact end closes and checks the file before the next entry's
                // writer is opened.
                if (writer && position == entry->zip->end()) {
                    writer->finish();
                    writer.reset();
                    ++next;
                }
            }
            if (progress) progress(_received, total);
        };
        HttpClient::stream(request, onHead, onChunk, _connection);
        // A body that ends early may stop inside an entry, whose writer has then not been finished
        // or checked.
        if (position != span.end) throw HttpInterrupted("The server sent less than asked for");
    }
}
