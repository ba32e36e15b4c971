/*
 * Writes in-memory files into one archive on disk through libarchive. The path's ending picks the
 * format, then each file goes out as a header followed by its bytes. check turns a failed step
 * into an exception, and owner frees the writer on every way out.
 */
#include "archive_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace {

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Throws with the writer's own text when a step fails, so a broken archive is never served.
void check(archive* writer, int result) {
    // libarchive's results fall as they get worse: ARCHIVE_OK (0) and ARCHIVE_WARN (-20) pass,
    // ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) throw.
    if (result < ARCHIVE_WARN) {
        const char* text = archive_error_string(writer);
        throw std::runtime_error(text ? text : "cannot write an archive");
    }
}

}  // namespace

void writeArchive(const std::string& path, const std::vector<ArchiveFile>& files) {
    const std::unique_ptr<archive, WriterFree> owner(archive_write_new());
    archive* out = owner.get();
    if (!out) throw std::runtime_error("cannot create an archive writer");
    if (path.ends_with(".zip")) {
        check(out, archive_write_set_format_zip(out));
    } else {
        check(out, archive_write_set_format_pax_restricted(out));
        check(out, archive_write_add_filter_gzip(out));
    }
    check(out, archive_write_open_filename(out, path.c_str()));
    for (const ArchiveFile& file : files) {
        const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(
            archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), file.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), file.executable ? 0755 : 0644);
        // Must be set before the header is written, because the header records the size.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(file.content.size()));
        check(out, archive_write_header(out, entry.get()));
        if (archive_write_data(out, file.content.data(), file.content.size()) !=
            static_cast<la_ssize_t>(file.content.size())) {
            check(out, ARCHIVE_FATAL);
        }
    }
    // Closed by hand because WriterFree drops the result of archive_write_free, so a failure while
    // flushing the last bytes would go unseen.
    check(out, archive_write_close(out));
}
