// Single ZIP entries fetched by their manifest ranges from a raw HTTP/1.1 server that counts
// its connections and requests: neighbours in one request, distant entries in several requests
// over one kept connection, each entry inflated and checked; a server that answers 200, or
// another range than asked for, is told apart so that the caller can download the whole archive.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>

#include "common/archive_file_manifest.h"
#include "errors.h"
#include "manifest/zip_entry_fetcher.h"
#include "support/archive_builder.h"
#include "support/file_bytes.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"

namespace {

// Ranges serves what was asked, Whole ignores the header and sends the full file with 200, and
// OtherRange sends a 206 that starts one byte late.
enum class Answer { Ranges, Whole, OtherRange };

// Serves one file with keep-alive, answering "Range: bytes=a-b" as told.
class CountingServer {
public:
    CountingServer(std::string bytes, Answer answer)
        : _bytes(std::move(bytes)),
          _answer(answer),
          _server([this](RawServer& server, int socket) { _session(server, socket); }) {}

    std::string url() const { return _server.url("/app.zip"); }
    int connections() const { return _connections; }
    int requests() const { return _requests; }

private:
    // Runs once for each connection and loops over its requests, so a client that keeps its
    // connection raises _requests alone. The session ends when no further request head can be
    // read, a send fails or the server is stopping.
    void _session(RawServer& server, int socket) {
        ++_connections;
        while (!server.stopping()) {
            const auto head = RawServer::readHeadText(socket);
            if (!head) return;
            ++_requests;
            std::smatch range;
            std::string body = _bytes;
            std::string status = "200 OK";
            std::string extra;
            // Without a Range header, or with Whole, the defaults above stand: status 200 and all
            // the bytes.
            if (_answer != Answer::Whole &&
                std::regex_search(*head, range, std::regex("Range: bytes=(\\d+)-(\\d+)"))) {
                std::size_t first = std::stoul(range[1]);
                const std::size_t last = std::stoul(range[2]);
                // The reply stays consistent in itself but is not the one asked for: bytes=100-199
                // is answered with 101-199, and both Content-Range and the length of 99 say so.
                // Only a comparison with the request can reveal it.
                if (_answer == Answer::OtherRange) ++first;
                // Both ends of an HTTP range are included, hence the + 1: 100-199 is 100 bytes.
                body = _bytes.substr(first, last - first + 1);
                status = "206 Partial Content";
                extra = "Content-Range: bytes " + std::to_string(first) + "-" +
                        std::to_string(last) + "/" + std::to_string(_bytes.size()) + "\r\n";
            }
            // On a connection that stays open, Content-Length is what tells the client where this
            // body ends and the next reply begins.
            if (!RawServer::send(socket, "HTTP/1.1 " + status +
                                             "\r\nContent-Length: " + std::to_string(body.size()) +
                                             "\r\n" + extra + "\r\n" + body)) {
                return;
            }
        }
    }

    std::string _bytes;
    Answer _answer;
    std::atomic<int> _connections{0};
    std::atomic<int> _requests{0};
    RawServer _server;  // last: its sessions use the members above
};

class ZipEntryFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The inner block ends the builder's life before the archive is read back below. The
            // two entries of 200000 bytes are the gaps that set c.txt and d.bin apart from their
            // neighbours.
            ArchiveBuilder archive(dir.file("app.zip"), ArchiveBuilder::Format::Zip);
            archive.file("a.txt", std::string(30000, 'a'))
                .file("b.txt", "bee")
                .file("big.bin", noise(200000, 5))
                .file("c.txt", std::string(5000, 'c'))
                .file("big2.bin", noise(200000, 6))
                .file("d.bin", noise(70000, 7));
        }
        manifest = ArchiveFileManifest::build(dir.file("app.zip"));
        bytes = readBytes(dir.file("app.zip"));
    }

    // The pointers lead into the manifest member, so they hold only while it is left unchanged.
    // The order of the paths is kept.
    std::vector<const FileManifestEntry*> entries(const std::vector<std::string>& paths) const {
        std::vector<const FileManifestEntry*> found;
        for (const std::string& path : paths) found.push_back(manifest.find(path));
        return found;
    }

    void fetch(CountingServer& server, const std::vector<std::string>& paths) {
        HttpRequest request;
        request.url = server.url();
        ZipEntryFetcher fetcher(request);
        // The callback names the target file of each entry; the prefix keeps the results apart
        // from app.zip in the same folder.
        fetcher.fetch(entries(paths), [&](const FileManifestEntry& entry) {
            return dir.file("out-" + entry.path);
        });
        // Not reached when fetch throws, so received then keeps its earlier value.
        received = fetcher.bytesReceived();
    }

    TempDir dir;
    FileManifest manifest;
    std::string bytes;
    std::int64_t received = 0;
};

TEST_F(ZipEntryFetcherTest, NeighboursComeInOneRequestAndDistantOnesOverOneConnection) {
    // a.txt and b.txt lie side by side; c.txt and d.bin each after a large entry.
    const auto spans = ZipEntryFetcher::spansOf(entries({"a.txt", "b.txt", "c.txt", "d.bin"}));
    // One span for a.txt with b.txt, one for c.txt and one for d.bin.
    ASSERT_EQ(spans.size(), 3u);
    CountingServer server(bytes, Answer::Ranges);
    // Asked for out of archive order on purpose: the requests must still join a.txt and b.txt,
    // which are not next to each other in this list.
    fetch(server, {"d.bin", "a.txt", "c.txt", "b.txt"});
    EXPECT_EQ(server.requests(), 3);
    EXPECT_EQ(server.connections(), 1);
    std::int64_t spanned = 0;
    for (const ByteSpan& span : spans) spanned += span.size();
    // Equality shows that nothing outside the spans was fetched and that reply headers are not
    // counted.
    EXPECT_EQ(received, spanned);
    EXPECT_EQ(readBytes(dir.file("out-a.txt")), std::string(30000, 'a'));
    EXPECT_EQ(readBytes(dir.file("out-b.txt")), "bee");
    EXPECT_EQ(readBytes(dir.file("out-c.txt")), std::string(5000, 'c'));
    EXPECT_EQ(readBytes(dir.file("out-d.bin")), noise(70000, 7));
}

TEST_F(ZipEntryFetcherTest, AServerThatIgnoresRangeOrSendsAnotherPartIsToldApart) {
    for (const Answer answer : {Answer::Whole, Answer::OtherRange}) {
        // A new server and fetcher for each answer, so that nothing carries over from the first
        // case to the second.
        CountingServer server(bytes, answer);
        HttpRequest request;
        request.url = server.url();
        ZipEntryFetcher fetcher(request);
        EXPECT_THROW(fetcher.fetch(entries({"c.txt"}),
                                   [&](const FileManifestEntry&) { return dir.file("out"); }),
                     RangesNotServed);
    }
}

TEST_F(ZipEntryFetcherTest, AnEntryWhoseBytesDifferFromTheManifestIsRefused) {
    // A copy, so the fixture's manifest keeps the true digest. It has to outlive the fetch, which
    // gets only its address.
    FileManifestEntry lying = *manifest.find("c.txt");
    // Has the length and digits of a SHA-256 digest but does not match c.txt. The server answers
    // ranges correctly here, so the refusal comes from checking the content.
    lying.sha256 = std::string(64, 'f');
    CountingServer server(bytes, Answer::Ranges);
    HttpRequest request;
    request.url = server.url();
    ZipEntryFetcher fetcher(request);
    EXPECT_THROW(fetcher.fetch({&lying}, [&](const FileManifestEntry&) { return dir.file("out"); }),
                 InstallException);
}

TEST_F(ZipEntryFetcherTest, OverlappingRangesAreRefused) {
    FileManifestEntry first = *manifest.find("a.txt");
    FileManifestEntry second = *manifest.find("b.txt");
    // Puts the start of b.txt 10 bytes after that of a.txt, inside its range. No server is needed,
    // since the ranges are refused while the spans are worked out, before any request.
    second.zip->offset = first.zip->offset + 10;
    EXPECT_THROW(ZipEntryFetcher::spansOf({&first, &second}), std::invalid_argument);
}

}  // namespace
