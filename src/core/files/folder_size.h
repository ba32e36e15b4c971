#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CancelToken;

// The bytes of every regular file under the folder, links not followed; none when there is no
// folder at the path. Entries that cannot be read are passed over: the figure is for showing,
// not for deciding anything. A canceled token stops the walk with OperationCanceled.
// Blocking: call it off the UI thread.
std::optional<std::int64_t> folderSize(const std::string& path,
                                       const CancelToken* cancel = nullptr);
