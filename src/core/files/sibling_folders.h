#pragma once

#include <string>
#include <string_view>

#include "files/file_ops.h"

// The folders that installs, updates and their recovery keep beside a folder "<f>", named by
// one marker and a time in milliseconds:
//   "<f>_tmp_<ms>"          an archive being unpacked (also inside a staging folder's name);
//   "<f>_update_<ms>"       an update staged before it is moved in;
//   "<f>_old_<ms>[_<n>]"    the previous folder, moved aside until the new one is in place.
// Recovery reads these names back, so they are written only through here.
namespace sibling_folders {

inline constexpr std::string_view kTemporary = "_tmp_";
inline constexpr std::string_view kStaging = "_update_";
inline constexpr std::string_view kOld = "_old_";

// "<folder><marker><now in ms>".
inline std::string stamped(const std::string& folder, std::string_view marker) {
    return folder + std::string(marker) + std::to_string(file_ops::nowMillis());
}

}  // namespace sibling_folders
