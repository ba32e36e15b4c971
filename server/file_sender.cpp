/*
 * Turns a path from a request into a real file below a root, and answers a request with that file,
 * whole or in part. sendFile sets the validators first, then decides in a fixed order: 304 when
 * the client's copy is current, 416 or 206 from the Range header, otherwise 200. The body is not
 * loaded up front but read piece by piece from a provider the library calls. All lengths come from
 * the stamp passed in, not from the opened file.
 */
#include "file_sender.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "text_util.h"

namespace {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// Digits only, so signs and spaces are refused. Nineteen digits are at most 9999999999999999999,
// which fits 64 bits (about 1.8e19), so stoull cannot overflow. `value` is left alone on failure.
bool readNumber(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::stoull(text);
    return true;
}

// One "bytes=" range. Several ranges, or a header we do not understand, get the whole file,
// as the HTTP rules allow.
RangeAnswer parseRange(const std::string& header, std::uint64_t size, ByteRange& range) {
    if (!header.starts_with("bytes=") || header.find(',') != std::string::npos) {
        return RangeAnswer::Whole;
    }
    const std::string spec = header.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos) return RangeAnswer::Whole;
    const std::string from = spec.substr(0, dash);
    const std::string to = spec.substr(dash + 1);
    std::uint64_t a = 0, b = 0;
    // With 1000 bytes, "-200" gives first 800 and length 200; "-5000" is cut to the whole 1000
    // bytes but is still answered as a part.
    if (from.empty()) {  // the last b bytes
        if (!readNumber(to, b)) return RangeAnswer::Whole;
        if (b == 0 || size == 0) return RangeAnswer::Unsatisfiable;
        range.length = std::min(b, size);
        range.first = size - range.length;
        return RangeAnswer::Part;
    }
    if (!readNumber(from, a)) return RangeAnswer::Whole;
    // An open end such as "900-" runs to the last byte. A backward range such as "5-2" counts as
    // not understood and gets the whole file.
    if (to.empty()) {
        b = size == 0 ? 0 : size - 1;
    } else if (!readNumber(to, b) || b < a) {
        return RangeAnswer::Whole;
    }
    // This also catches the empty file, so size - 1 below cannot wrap. With 1000 bytes, "1000-"
    // stops here, while "900-5000" becomes 900-999, a length of 100.
    if (a >= size) return RangeAnswer::Unsatisfiable;
    b = std::min(b, size - 1);
    range.first = a;
    range.length = b - a + 1;
    return RangeAnswer::Part;
}

// Weak comparison, as If-None-Match calls for: W/"x" matches "x". Splitting at commas works
// because our own tag is a quoted digest without any. If-Range in sendFile compares exactly
// instead.
bool matchesTag(const std::string& header, const std::string& etag) {
    std::istringstream tags(header);
    std::string tag;
    while (std::getline(tags, tag, ',')) {
        const auto start = tag.find_first_not_of(' ');
        const auto end = tag.find_last_not_of(' ');
        if (start == std::string::npos) continue;
        tag = tag.substr(start, end - start + 1);
        if (tag == "*" || tag == etag || tag == "W/" + etag) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> resolveInside(const std::string& root, const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.size() > 1024) return std::nullopt;
    std::istringstream parts(relative);
    std::string part;
    std::size_t count = 0;
    while (std::getline(parts, part, '/')) {
        if (!text_util::isSafeName(part)) return std::nullopt;
        ++count;
    }
    // getline gives no empty last part for "a/", so the trailing slash needs its own check.
    if (count == 0 || relative.back() == '/') return std::nullopt;

    // Names alone cannot tell where links lead: compare the real paths.
    char* realRoot = ::realpath(root.c_str(), nullptr);
    char* realFile = ::realpath((root + "/" + relative).c_str(), nullptr);
    // realpath gives null for a path that does not exist, and a string must not be built from
    // null. The copies let both buffers be freed before any return.
    const std::string rootText = realRoot ? realRoot : "";
    const std::string fileText = realFile ? realFile : "";
    std::free(realRoot);
    std::free(realFile);
    // The added slash keeps a sibling out: with root /data, /database/x starts with the root's
    // text but is not below it.
    if (rootText.empty() || fileText.empty() || !fileText.starts_with(rootText + "/")) {
        return std::nullopt;
    }
    return fileText;
}

void sendFile(const httplib::Request& request, httplib::Response& response, const std::string& path,
              const FileStamp& stamp, const std::string& sha256, const std::string& contentType) {
    const std::string etag = "\"" + sha256 + "\"";
    const std::string lastModified = text_util::httpDate(stamp.mtimeSeconds());
    // Set before any decision, so that 304, 206 and 416 carry the same validators as a full
    // answer.
    response.set_header("ETag", etag);
    response.set_header("Last-Modified", lastModified);
    response.set_header("Accept-Ranges", "bytes");
    // The library would cut the body by the Range header on its own, without looking at
    // If-Range; the ranges are decided here instead. The request object is the server's own
    // mutable one; only the handler sees it as const.
    const_cast<httplib::Request&>(request).ranges.clear();

    // If-None-Match wins: when it is present, the date is not looked at even if no tag matches.
    if (request.has_header("If-None-Match")) {
        if (matchesTag(request.get_header_value("If-None-Match"), etag)) {
            response.status = 304;
            return;
        }
    } else if (request.has_header("If-Modified-Since")) {
        const auto since = text_util::parseHttpDate(request.get_header_value("If-Modified-Since"));
        // Compared in whole seconds, since an HTTP date has no fractions; with nanoseconds, a file
        // would look newer than the very date sent for it.
        if (since && stamp.mtimeSeconds() <= *since) {
            response.status = 304;
            return;
        }
    }

    ByteRange range{0, stamp.size};
    RangeAnswer answer = RangeAnswer::Whole;
    // A stale If-Range skips parseRange, which leaves the answer Whole; the client then cannot
    // join bytes of two versions.
    if (request.has_header("Range")) {
        bool current = true;
        if (request.has_header("If-Range")) {
            // A strong tag, or the exact date we send: anything else means the client holds
            // another version, and gets the whole file.
            const std::string condition = request.get_header_value("If-Range");
            current = condition.starts_with("\"") ? condition == etag : condition == lastModified;
        }
        if (current) answer = parseRange(request.get_header_value("Range"), stamp.size, range);
    }
    if (answer == RangeAnswer::Unsatisfiable) {
        response.set_header("Content-Range", "bytes */" + std::to_string(stamp.size));
        response.status = 416;
        return;
    }
    if (answer == RangeAnswer::Part) {
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.first + range.length - 1) +
                                                 "/" + std::to_string(stamp.size));
    } else {
        response.status = 200;
        range = {0, stamp.size};
    }
    // Only an empty file gets here, since a part holds at least one byte.
    if (range.length == 0) {
        response.set_content("", contentType);
        return;
    }
    // Shared because the provider is stored in a copyable function and a stream cannot be copied.
    // The file stays open as long as the provider lives.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        response.status = 404;
        response.set_content("", "text/plain");
        return;
    }
    const std::uint64_t first = range.first;
    response.set_content_provider(
        static_cast<std::size_t>(range.length), contentType,
        [file, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // At most 256 KiB per call bounds the memory of each download; the library calls again
            // for the rest. `offset` counts from the start of the answer: for part 800-999, offset
            // 50 reads from byte 850.
            std::string buffer(std::min<std::size_t>(length, 256 * 1024), '\0');
            file->seekg(static_cast<std::streamoff>(first + offset));
            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(file->gcount());
            // A file that shrank since it was measured ends the connection: offering nothing
            // and going on would make the library ask again forever.
            return got > 0 && sink.write(buffer.data(), got);
        });
}
