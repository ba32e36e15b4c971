/*
 * Sets up a libarchive reader for one format, seekable ZIP or gzip-filtered TAR; it has to run
 * before the archive is opened.
 */
#include "common/archive_reading.h"

#include <archive.h>

namespace archive_reading {

void configure(archive* reader, bool zip) {
    if (zip) {
        archive_read_support_format_zip_seekable(reader);
    } else {
        archive_read_support_filter_gzip(reader);
        archive_read_support_format_tar(reader);
    }
#ifdef _WIN32
    archive_read_set_options(reader, "hdrcharset=UTF-8");
#endif
}

}  // namespace archive_reading
