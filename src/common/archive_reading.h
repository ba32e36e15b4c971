#pragma once

#ifndef _WIN32
#include <locale.h>
#endif

struct archive;

// How the launcher and its server read archives, in one place: the same names on every system.
namespace archive_reading {

// Makes a new reader take ZIP (through its central directory, the archive's own list of
// entries) or gzip-compressed TAR; on Windows, names that carry no character set of their own
// are UTF-8, as they are read on Linux, not text in the machine's code page.
void configure(archive* reader, bool zip);

}  // namespace archive_reading

#ifndef _WIN32

// libarchive converts entry names through the thread's locale: ZIP names flagged as UTF-8 would
// not convert under the C locale of a process that never chose one, and vanish. While one of
// these lives, this thread (only) reads under a UTF-8 locale, whatever the process's own.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale()
        : _utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (_utf8) _previous = uselocale(_utf8);
    }
    ~Utf8ThreadLocale() {
        if (!_utf8) return;
        uselocale(_previous);
        freelocale(_utf8);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t _utf8;
    locale_t _previous = LC_GLOBAL_LOCALE;
};
#endif
