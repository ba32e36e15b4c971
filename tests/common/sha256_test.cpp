/*
 * Checks SHA-256 digests of text, of text fed in pieces and of files, against known values and
 * against each other, along with the error for a missing file.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "errors.h"
#include "support/temp_dir.h"

namespace {

std::string digestOf(const std::string& text) {
    Sha256 hash;
    hash.update(text.data(), text.size());
    return hash.hexDigest();
}

TEST(Sha256Test, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
    const std::string text(3 * 1024 * 1024 + 11, 'q');
    Sha256 pieces;
    for (std::size_t at = 0; at < text.size(); at += 7777) {
        // Of 3,145,739 bytes, 404 pieces are full and the last has 3,831; the minimum keeps it
        // from reading past the end.
        pieces.update(text.data() + at, std::min<std::size_t>(7777, text.size() - at));
    }
    EXPECT_EQ(pieces.hexDigest(), digestOf(text));
}

TEST(Sha256Test, AFileIsHashedAcrossManyChunks) {
    TempDir dir;
    dir.write("million-a", std::string(1000000, 'a'));
    EXPECT_EQ(Sha256::ofFile(dir.file("million-a")),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    const std::string big(5 * 1024 * 1024 + 3, 'z');
    dir.write("big", big);
    // No fixed digest is needed here: hashing the same bytes in memory gives the value to expect.
    EXPECT_EQ(Sha256::ofFile(dir.file("big")), digestOf(big));
    dir.write("empty", "");
    EXPECT_EQ(Sha256::ofFile(dir.file("empty")), digestOf(""));
}

TEST(Sha256Test, AMissingFileIsAFileSystemError) {
    TempDir dir;
    EXPECT_THROW(Sha256::ofFile(dir.file("missing")), FileSystemError);
}

}  // namespace
