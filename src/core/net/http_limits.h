#pragma once

#include <chrono>
#include <cstddef>

// How much and how long the launcher takes from a server, in one place. Answers read whole are
// capped (checked against Content-Length before the body and as the bytes arrive); downloads
// stream to disk, an application's capped at the size its catalog entry gives. No request has a
// total time limit, since a slow, large answer must still arrive; a connection that is not made, or
// goes quiet, ends the request instead.
namespace http_limits {

inline constexpr std::size_t kMiB = 1024 * 1024;

inline constexpr std::size_t kCatalogAnswer = 64 * kMiB;
inline constexpr std::size_t kLoginAnswer = 1 * kMiB;
inline constexpr std::size_t kUpdateDocument = 1 * kMiB;
inline constexpr std::size_t kDigestFile = 64 * 1024;
// A launcher package's signature: 88 characters of base64 and a line end.
inline constexpr std::size_t kSignatureFile = 4 * 1024;

inline constexpr std::chrono::milliseconds kConnect{15'000};
// No byte at all for this long, while waiting for the head or the body.
inline constexpr std::chrono::milliseconds kStall{60'000};
// An archive download that receives no byte for this long is cut and tried again (resuming).
inline constexpr std::chrono::milliseconds kDownloadStall{30'000};

}  // namespace http_limits
