/*
 * Walks a folder tree and sums the sizes of its regular files. One error_code drives the walk: an
 * entry's own failure is cleared and skipped, while a failure to open or advance the walk ends it
 * with the total so far.
 */
#include "files/folder_size.h"

#include <filesystem>
#include <system_error>

#include "cancel_token.h"
#include "files/file_ops.h"

std::optional<std::int64_t> folderSize(const std::string& path, const CancelToken* cancel) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = file_ops::toPath(path);
    if (path.empty() || !fs::is_directory(fs::symlink_status(root, error))) return std::nullopt;
    std::int64_t total = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        CancelToken::throwIfCanceled(cancel);
        const fs::file_status status = it->symlink_status(error);
        // Without the clear, the loop condition would see this entry's error and stop the walk.
        if (error) {
            error.clear();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const std::uintmax_t size = it->file_size(error);
        if (error) {
            error.clear();
            continue;
        }
        total += static_cast<std::int64_t>(size);
    }
    return total;
}
