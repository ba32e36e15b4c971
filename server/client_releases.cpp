#include "client_releases.h"

#include <filesystem>
#include <fstream>

#include "common/version_order.h"
#include "digest_cache.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNotesLimit = 64 * 1024;

// At most kNotesLimit bytes of UTF-8 text, whatever encoding or length the file has: bytes that
// are not UTF-8 become U+FFFD, and a character the limit would cut in two is left out.
std::string readNotes(std::istream& in) {
    // A few bytes beyond the limit, so that the character ending there is read whole.
    std::string bytes(kNotesLimit + 4, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return text_util::cutUtf8(text_util::validUtf8(bytes), kNotesLimit);
}

}  // namespace

std::optional<ClientRelease> ClientReleases::latest(const std::string& platform) const {
    if (!text_util::isSafeName(platform)) return std::nullopt;
    const fs::path folder = fs::path(_folder.clientDir()) / platform;
    std::optional<ClientRelease> best;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string version = it->path().filename().string();
        if (!fs::is_directory(it->symlink_status()) || !text_util::isSafeName(version) ||
            !isVersionText(version)) {
            continue;
        }
        if (best && compareVersions(version, best->version) <= 0) continue;
        std::string package;
        std::error_code inner;
        for (fs::directory_iterator file(it->path(), inner), last; !inner && file != last;
             file.increment(inner)) {
            const std::string name = file->path().filename().string();
            if (fs::is_regular_file(file->symlink_status()) && name.ends_with(".zip") &&
                text_util::isSafeName(name) && (package.empty() || name < package)) {
                package = name;
            }
        }
        if (package.empty()) continue;
        const std::string relative = "client/" + platform + "/" + version + "/" + package;
        const auto stamp = FileStamp::of(_folder.root + "/" + relative);
        if (!stamp) continue;
        ClientRelease release{
            platform,    version, package, relative, text_util::utcTimestamp(stamp->mtimeSeconds()),
            std::nullopt};
        std::ifstream notes(it->path() / "notes.txt", std::ios::binary);
        if (notes) release.releaseNotes = readNotes(notes);
        best = release;
    }
    return best;
}
