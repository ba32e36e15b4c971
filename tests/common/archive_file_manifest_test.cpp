// File manifests built from real ZIP and tar.gz archives: every file's size, digest and execute
// bit, the folders, the ZIP entries' byte ranges, and the strict reading of the document.

#include <gtest/gtest.h>

#include <QFile>

#include <string>

#include "common/archive_file_manifest.h"
#include "common/file_manifest.h"
#include "common/sha256.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace {

// Hashes bytes the test holds in memory, so a manifest digest is compared with what was put into
// the archive, not with something read back from it.
std::string sha256Of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// Reads raw bytes of the archive file. The result keeps zero bytes, and is shorter than size when
// the file ends first, so a wrong offset shows up as a failed comparison.
std::string bytesAt(const std::string& path, std::int64_t offset, std::int64_t size) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(offset);
    return file.read(size).toStdString();
}

class ArchiveFileManifestTest : public testing::TestWithParam<ArchiveBuilder::Format> {};

TEST_P(ArchiveFileManifestTest, ListsEveryFileWithItsSizeAndDigest) {
    TempDir dir;
    const std::string path = dir.file("app" + formatSuffix(GetParam()));
    // One repeated letter compresses to far less than 300,000 bytes, which the checks of the
    // compressed size and the method below depend on.
    const std::string big(300000, 'x');
    {
        // The braces end the builder's life before the manifest is built; nothing calls close()
        // here, so the archive has to be complete by then.
        ArchiveBuilder archive(path, GetParam());
        // Octal 0100755 is a regular file with rwxr-xr-x, the source of the execute bit expected
        // below. The "./" in front of data/big.txt must vanish from the listed path.
        archive.folder("bin/")
            .entry("bin/run", 0100755, "#!/bin/sh\necho hi\n")
            .file("./data/big.txt", big)
            .file("empty.txt", "")
            .folder("logs/")
            .file("data/readme.txt", "old")
            .file("data/readme.txt", "new");  // the last entry of a name is the one unpacked
    }
    const FileManifest manifest = ArchiveFileManifest::build(path);
    EXPECT_EQ(manifest.archiveName, "app" + formatSuffix(GetParam()));
    EXPECT_EQ(manifest.archiveSha256, Sha256::ofFile(path));
    EXPECT_EQ(manifest.archiveSize, QFile(QString::fromStdString(path)).size());
    // Five file entries went in, but data/readme.txt came twice, so four files are listed.
    ASSERT_EQ(manifest.files.size(), 4u);
    const FileManifestEntry* run = manifest.find("bin/run");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->executable);
    EXPECT_EQ(run->sha256, sha256Of("#!/bin/sh\necho hi\n"));
    const FileManifestEntry* large = manifest.find("data/big.txt");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->size, 300000);
    EXPECT_FALSE(large->executable);
    EXPECT_EQ(large->sha256, sha256Of(big));
    EXPECT_EQ(manifest.find("data/readme.txt")->sha256, sha256Of("new"));
    EXPECT_EQ(manifest.find("empty.txt")->size, 0);
    // No entry was written for data: it is listed because files lie in it. The names come in
    // sorted order and without the trailing slash.
    EXPECT_EQ(manifest.folders, (std::vector<std::string>{"bin", "data", "logs"}));

    const bool zip = GetParam() == ArchiveBuilder::Format::Zip;
    // The repeated name has no range of its own; the others do, in a ZIP only.
    EXPECT_FALSE(manifest.find("data/readme.txt")->zip);
    EXPECT_EQ(large->zip.has_value(), zip);
    if (zip) {
        // These four bytes open a ZIP local file header, so the offset points at the entry's
        // header and not at its data.
        EXPECT_EQ(bytesAt(path, large->zip->offset, 4), std::string("PK\x03\x04", 4));
        EXPECT_LE(large->zip->end(), manifest.archiveSize);
        EXPECT_LT(large->zip->compressedSize, 300000);
        // Method 8 is deflate in the ZIP format.
        EXPECT_EQ(large->zip->method, 8);
    }
    // Writing and reading back must lose nothing, the optional ZIP ranges included.
    EXPECT_EQ(FileManifest::fromJson(manifest.toJson()), manifest);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFileManifestTest,
                         testing::Values(ArchiveBuilder::Format::Zip,
                                         ArchiveBuilder::Format::TarGz),
                         [](const auto& info) {
                             return info.param == ArchiveBuilder::Format::Zip ? "zip" : "targz";
                         });

TEST(ArchiveFileManifest, AnEmptyZipHasNoFiles) {
    TempDir dir;
    { ArchiveBuilder archive(dir.file("none.zip"), ArchiveBuilder::Format::Zip); }
    const FileManifest manifest = ArchiveFileManifest::build(dir.file("none.zip"));
    EXPECT_TRUE(manifest.files.empty());
}

// The climbing entry makes the whole build throw; it is not merely left out of the list.
TEST(ArchiveFileManifest, AnEntryThatClimbsOutIsRefused) {
    TempDir dir;
    { ArchiveBuilder(dir.file("bad.zip"), ArchiveBuilder::Format::Zip).file("../evil", "x"); }
    EXPECT_THROW(ArchiveFileManifest::build(dir.file("bad.zip")), std::runtime_error);
}

// Has the length of a SHA-256 in hex, so the rejected documents fail for the reason their row
// names and not for their digest.
const std::string kDigest(64, 'a');

// Wraps file items in an otherwise valid document. The archive size of 1000 is the limit the ZIP
// ranges are measured against.
std::string document(const std::string& files) {
    return R"({"schemaVersion":1,"archive":{"name":"a.zip","size":1000,"sha256":")" + kDigest +
           R"("},"files":[)" + files + R"(],"folders":[]})";
}

// The extra text goes in before the closing brace, so it has to begin with a comma.
std::string fileItem(const std::string& path, const std::string& extra = "") {
    return R"({"path":")" + path + R"(","size":3,"sha256":")" + kDigest +
           R"(","executable":false)" + extra + "}";
}

class FileManifestRejectsTest : public testing::TestWithParam<std::pair<const char*, std::string>> {
};

TEST_P(FileManifestRejectsTest, Refuses) {
    EXPECT_THROW(FileManifest::fromJson(GetParam().second), FileManifestError) << GetParam().second;
}

// Worked numbers: a range with data at 40 and 990 compressed bytes ends at 1030, past the
// archive's 1000. With method 0 the data is stored as it is, so 9 compressed bytes contradict the
// item's size of 3. Method 12 is refused although its range, ending at 49, would fit. The
// backslash row passes through two levels of escaping: the JSON holds two backslashes, and the
// decoded path is a\b.
INSTANTIATE_TEST_SUITE_P(
    Documents, FileManifestRejectsTest,
    testing::Values(
        std::pair{"notJson", std::string("{")}, std::pair{"array", std::string("[]")},
        std::pair{"otherSchema", std::string(R"({"schemaVersion":2})")},
        std::pair{"climbs", document(fileItem("../x"))},
        std::pair{"rooted", document(fileItem("/etc/passwd"))},
        std::pair{"backslash", document(fileItem("a\\\\b"))},
        std::pair{"drive", document(fileItem("c:x"))},
        std::pair{"notPlain", document(fileItem("a//b"))},
        std::pair{"twice", document(fileItem("a") + "," + fileItem("a"))},
        std::pair{"negativeSize", document(R"({"path":"a","size":-1,"sha256":")" + kDigest +
                                           R"(","executable":false})")},
        std::pair{"shortDigest",
                  document(R"({"path":"a","size":1,"sha256":"abc","executable":false})")},
        std::pair{
            "rangePastTheEnd",
            document(fileItem(
                "a", R"(,"zip":{"offset":0,"dataOffset":40,"compressedSize":990,"method":8})"))},
        std::pair{
            "otherMethod",
            document(fileItem(
                "a", R"(,"zip":{"offset":0,"dataOffset":40,"compressedSize":9,"method":12})"))},
        std::pair{
            "storedSizeDiffers",
            document(fileItem(
                "a", R"(,"zip":{"offset":0,"dataOffset":40,"compressedSize":9,"method":0})"))}),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
