#include "files/file_ops.h"

#include <chrono>
#include <system_error>

#include "errors.h"

namespace fs = std::filesystem;

namespace file_ops {

namespace {

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw FileSystemError(what + ": " + error.message());
}

fs::file_status statusOf(const std::string& path, bool followLink) {
    std::error_code ignored;
    return followLink ? fs::status(toPath(path), ignored)
                      : fs::symlink_status(toPath(path), ignored);
}

}  // namespace

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool exists(const std::string& path) { return fs::exists(statusOf(path, false)); }

bool isFolder(const std::string& path) { return fs::is_directory(statusOf(path, true)); }

bool isFile(const std::string& path) { return fs::is_regular_file(statusOf(path, true)); }

void makeFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(toPath(path), error);
    if (error) fail("Cannot create folder " + path, error);
    // create_directories reports no error when a file already holds the name.
    if (!isFolder(path)) {
        fail("Cannot create folder " + path, std::make_error_code(std::errc::not_a_directory));
    }
}

void removeAll(const std::string& path) {
    std::error_code error;
    fs::remove_all(toPath(path), error);
    if (error) fail("Cannot delete " + path, error);
}

void copyFile(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::copy_file(toPath(from), toPath(to), fs::copy_options::overwrite_existing, error);
    if (error) fail("Cannot copy " + from + " to " + to, error);
}

void rename(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::rename(toPath(from), toPath(to), error);
    if (error) fail("Cannot move " + from + " to " + to, error);
}

std::int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace file_ops
