#pragma once

#include <string>

// Path rules of Windows, applied on every OS so that an archive or an entry means the same
// thing everywhere: both "/" and "\" separate segments.
namespace win_path {

// Drops empty and "." segments, lets ".." remove the segment before it (leading ".." stay),
// joins with `separator`, drops a trailing separator. Keeps a root ("\", "C:\", "C:", "\\server")
// at the front; ".." never climbs above a root. A path with nothing left is ".". A relative
// path stays relative: one whose first segment would read as a drive keeps ".\" before it.
std::string normalize(const std::string& path, char separator = '\\');

// True when the path begins with a separator or with a drive letter and a colon.
bool isRooted(const std::string& path);
// True for a rooted path that names a drive ("C:\x") or a UNC share ("\\server\share"); on
// Linux also "/x".
bool isAbsolute(const std::string& path);

// The form of an absolute path that lifts Windows' 260-character limit: "C:\x" becomes
// "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x". The path is normalised
// first ("/" becomes "\", "." and ".." are resolved), since the system takes a "\\?\" path
// literally. A relative or drive-relative path, and one already in a "\\?\" or "\\.\" form,
// comes back unchanged.
std::string extendedLengthPath(const std::string& path);

// base joined with part; a rooted part replaces base.
std::string join(const std::string& base, const std::string& part, char separator = '\\');

// The entry-name check of archive unpacking: returns the normalised relative name (with
// `separator`), or throws InstallException when it is rooted, holds a colon or a NUL anywhere,
// begins with "..", or has a segment that Windows cannot hold (portableNameProblem).
// Backslashes count as separators. An empty name gives "" (the entry is skipped); a name that
// normalises to nothing gives ".", the folder itself.
std::string safeEntryName(const std::string& name, char separator);

// Why Windows cannot hold `segment` (one path component) as the name it reads, or "" when it
// can: a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with a
// superscript digit, CONIN$, CONOUT$; in any letter case, also with an extension as in
// "aux.txt" or "nul.tar.gz"), a trailing dot or space (Windows drops them, so "a." would be
// "a"), one of < > " | ? * : (":" names a stream), or a control character. Applied on every OS,
// so that an archive or an id means the same everywhere.
std::string portableNameProblem(const std::string& segment);

// A single name that stays where it is put: non-empty, not "." or "..", and no "/", "\", ":"
// or NUL. The test for names that were accepted before and must still be found and deleted.
bool isContainedName(const std::string& name);

// A single plain file-system name: a contained name that Windows can also hold as it is
// (portableNameProblem is empty).
bool isPlainName(const std::string& name);

}  // namespace win_path
