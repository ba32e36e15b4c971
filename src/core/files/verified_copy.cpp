#include "files/verified_copy.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cancel_token.h"
#include "common/sha256.h"
#include "errors.h"
#include "files/file_ops.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1024 * 1024;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// The part of `path`, found by walking `root`, below `root`. Not lexically_relative: on
// Windows the walk runs on "\\?\" paths, which mingw's std::filesystem takes apart wrongly
// and so relates to nothing (an empty path).
fs::path below(const fs::path& root, const fs::path& path) {
    const fs::path::string_type& base = root.native();
    const fs::path::string_type& full = path.native();
    std::size_t start = base.size();
    while (start < full.size() &&
           (full[start] == '/' || full[start] == fs::path::preferred_separator)) {
        ++start;
    }
    return fs::path(full.substr(start));
}

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw FileSystemError(what + ": " + error.message());
}

// Streams `path` through the hash in chunks, reporting the bytes; returns the size.
std::int64_t hashFile(const fs::path& path, Sha256& hash,
                      const std::function<void(std::size_t)>& chunkDone, const CancelToken* cancel,
                      std::ofstream* copyTo, const std::string& shown) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileSystemError("Cannot read " + shown);
    std::vector<char> buffer(kChunk);
    std::int64_t size = 0;
    while (in) {
        CancelToken::throwIfCanceled(cancel);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(got));
        if (copyTo) {
            copyTo->write(buffer.data(), got);
            if (!*copyTo) throw FileSystemError("Cannot write the copy of " + shown);
        }
        size += got;
        chunkDone(static_cast<std::size_t>(got));
    }
    if (in.bad()) throw FileSystemError("Cannot read " + shown);
    return size;
}

}  // namespace

void VerifiedCopy::copy(const std::string& from, const std::string& to, const Progress& progress,
                        const CancelToken* cancel, const FileCopied& fileCopied) {
    _to = to;
    _files.clear();
    _bytes = 0;
    const fs::path source = file_ops::toPath(from);
    const fs::path target = file_ops::toPath(to);
    std::error_code error;
    if (!fs::create_directory(target, error) || error) {
        fail("Cannot create folder " + to,
             error ? error : std::make_error_code(std::errc::file_exists));
    }
    std::int64_t done = 0;
    std::int64_t reported = 0;
    const auto chunkDone = [&](std::size_t bytes) {
        done += static_cast<std::int64_t>(bytes);
        if (progress && done - reported >= static_cast<std::int64_t>(kChunk)) {
            reported = done;
            progress(done);
        }
    };
    fs::recursive_directory_iterator it(source, error);
    if (error) fail("Cannot read " + from, error);
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) fail("Cannot read " + from, error);
        CancelToken::throwIfCanceled(cancel);
        const fs::path relative = below(source, it->path());
        const fs::path copy = target / relative;
        const std::string shown = utf8(relative);
        const fs::file_status status = it->symlink_status(error);
        if (error) fail("Cannot read " + shown, error);
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), copy, error);
            if (error) fail("Cannot copy the link " + shown, error);
        } else if (fs::is_directory(status)) {
            fs::create_directory(copy, error);
            if (error) fail("Cannot create folder " + shown, error);
        } else if (fs::is_regular_file(status)) {
            File file;
            file.relative = shown;
            Sha256 hash;
            {
                std::ofstream out(copy, std::ios::binary | std::ios::trunc);
                if (!out) throw FileSystemError("Cannot write the copy of " + shown);
                file.size = hashFile(it->path(), hash, chunkDone, cancel, &out, shown);
                out.close();
                if (!out) throw FileSystemError("Cannot write the copy of " + shown);
            }
            file.sha256 = hash.hexDigest();
            fs::permissions(copy, status.permissions(), error);
            if (error) fail("Cannot set the permissions of " + shown, error);
            const auto modified = fs::last_write_time(it->path(), error);
            if (!error) fs::last_write_time(copy, modified, error);
            error.clear();
            _bytes += file.size;
            _files.push_back(std::move(file));
            if (fileCopied) fileCopied();
        } else {
            throw FileSystemError("Cannot copy " + shown + ": not a file, folder or link");
        }
    }
    if (progress) progress(done);
}

void VerifiedCopy::verify(const Progress& progress, const CancelToken* cancel) const {
    const fs::path target = file_ops::toPath(_to);
    std::int64_t done = 0;
    std::int64_t reported = 0;
    const auto chunkDone = [&](std::size_t bytes) {
        done += static_cast<std::int64_t>(bytes);
        if (progress && done - reported >= static_cast<std::int64_t>(kChunk)) {
            reported = done;
            progress(done);
        }
    };
    for (const File& file : _files) {
        // In the system's own separators: Windows takes a "/" in a "\\?\" path as part of a name.
        const fs::path copy =
            target /
            fs::path(std::u8string(file.relative.begin(), file.relative.end())).make_preferred();
        std::error_code error;
        const bool regular = fs::is_regular_file(fs::symlink_status(copy, error));
        const std::string differs = "The copy of " + file.relative + " differs from the original";
        if (!regular) throw FileSystemError(differs);
        Sha256 hash;
        const std::int64_t size = hashFile(copy, hash, chunkDone, cancel, nullptr, file.relative);
        if (size != file.size || hash.hexDigest() != file.sha256) throw FileSystemError(differs);
    }
    if (progress) progress(done);
}
