#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/file_manifest.h"
#include "net/http_client.h"

// The server sent the whole archive (200) or another part than asked for: it does not serve
// byte ranges, and the caller downloads the whole archive instead.
class RangesNotServed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stretch of the archive fetched with one Range request.
struct ByteSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;  // one past the last byte
    std::int64_t size() const { return end - first; }
    bool operator==(const ByteSpan&) const = default;
};

// Fetches single files out of a ZIP archive on a server by their manifest ranges: neighbouring
// entries are fetched together, every request goes over one kept connection, and each entry is
// inflated and checked against its size and SHA-256 in the manifest as it arrives. A file
// whose bytes do not match is never handed on as good.
class ZipEntryFetcher {
public:
    // Entries closer than this are fetched in one span, the bytes between them thrown away.
    static constexpr std::int64_t kMergeGap = 4096;

    // Where each fetched file goes; its folder must exist.
    using Destination = std::function<std::string(const FileManifestEntry&)>;
    // Bytes of the archive received so far, of all the spans hold.
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    // `request` is the template of every request: the archive's URL, its token, the shared
    // download budget and the cancel token.
    explicit ZipEntryFetcher(HttpRequest request);

    // Every entry must have a ZIP range; throws std::invalid_argument for one without, or for
    // ranges that overlap.
    static std::vector<ByteSpan> spansOf(std::vector<const FileManifestEntry*> entries);
    static std::int64_t bytesOf(const std::vector<const FileManifestEntry*>& entries);

    // Throws RangesNotServed, EntryMismatch (through InstallException: "<path> from the server
    // does not match the manifest"), InstallException "Download failed: <status>", HttpError,
    // FileSystemError, OperationCanceled. Files written before a failure stay where they are:
    // the caller's to remove.
    void fetch(std::vector<const FileManifestEntry*> entries, const Destination& destinationOf,
               const Progress& progress = {});

    std::int64_t bytesReceived() const { return _received; }

private:
    HttpRequest _request;
    HttpConnection _connection;
    std::int64_t _received = 0;
};
