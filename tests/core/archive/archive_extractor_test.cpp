/*
 * Checks unpacking of ZIP and gzipped TAR archives into a target folder. The parameterised tests
 * run once per format: they build an archive entry by entry, extract it, and compare the resulting
 * tree of paths and contents with the expected one. The rule behind the failure tests is that a
 * failed unpacking leaves the old target as it was, with no temporary folder beside it and nothing
 * written outside. Further tests cover the choice of format by suffix, the ZIP rules that tell
 * files from folders, Unix execute bits, and names beyond ASCII in hand-built and stored archives.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "errors.h"
#include "support/archive_builder.h"
#include "support/file_size_limit.h"
#include "support/folder_tree.h"
#include "support/temp_dir.h"

namespace {

using Format = ArchiveBuilder::Format;
using Tree = std::map<std::string, std::string>;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that do not compress to nothing, so that a damaged stream is caught by the decoder.
std::string varied(std::size_t size, unsigned seed = 1) {
    std::string text(size, '\0');
    unsigned state = seed;
    for (char& c : text) {
        // A linear congruential generator: unsigned overflow wraps by definition, so a seed gives
        // the same text on each run. The upper bits are used, as the low ones repeat quickly. With
        // seed 1 the first state is 1103527590, its upper part 16838, and 16838 % 26 = 16 gives
        // 'q'.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

class ArchiveExtractorTest : public ::testing::TestWithParam<Format> {
protected:
    // Must stay the first member: the paths below are initialised from it.
    TempDir dir;
    // Everything the unpacking may touch lives under root/; "outside" is its sibling.
    std::string root = dir.file("root");
    // SetUp does not make root/apps, so a test without an old target also checks that the parent
    // is made.
    std::string target = dir.file("root/apps/demo");
    std::string outside = dir.file("outside");

    void SetUp() override {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
    }

    // The suffix follows the format under test, because the extractor picks its reader by file
    // name.
    std::string archivePath(const std::string& stem = "demo") const {
        return dir.file("root/" + stem + formatSuffix(GetParam()));
    }

    // The target with old content that a failed unpacking must leave alone.
    Tree prepareOldTarget() const {
        // Can run again in a loop: existing folders are kept and the files are overwritten.
        // Returns the tree to compare with after the failure.
        std::filesystem::create_directories(target + "/bin");
        writeBytes(target + "/bin/old.exe", "old program");
        writeBytes(target + "/readme.txt", "old readme");
        return folderTree(target);
    }

    // Only the target and the archive sit beside each other; no temporary folder remains and
    // nothing was written outside.
    void expectNoLeftovers() const {
        for (const auto& [name, isFolder] : folderListing(dir.file("root/apps"))) {
            EXPECT_EQ(name, "demo") << "left behind: " << name;
        }
        EXPECT_TRUE(folderTree(outside).empty());
        // Where the crafted name "/x" would land if it were taken as an absolute path.
        EXPECT_FALSE(std::filesystem::exists("/x"));
    }
};

TEST_P(ArchiveExtractorTest, UnpacksEveryEntryWithoutFlatteningAndReplacesTheTarget) {
    const std::string big = varied(3 * 1024 * 1024 + 17);
    // The names check the cleaning of paths: backslashes separate folders like slashes, "."
    // vanishes, and "a/../b.txt" becomes "b.txt" without a folder "a" being made. The top folder
    // "demo/" is kept.
    ArchiveBuilder(archivePath(), GetParam())
        .folder("demo/")
        .file("demo/app.exe", "program")
        .file("demo/assets/deep/data.bin", big)
        .file("bin\\tool.exe", "tool")
        .file("a/../b.txt", "b")
        .file("./c/./d.txt", "d")
        .file("empty.txt", "")
        .folder("empty-folder/")
        .close();
    // bin/old.exe and readme.txt are missing from the expected tree: the target is replaced, not
    // merged, although the archive has a "bin" folder too.
    prepareOldTarget();

    ArchiveExtractor::extract(archivePath(), target);

    const Tree expected = {
        {"demo/", ""},
        {"demo/app.exe", "program"},
        {"demo/assets/", ""},
        {"demo/assets/deep/", ""},
        {"demo/assets/deep/data.bin", big},
        {"bin/", ""},
        {"bin/tool.exe", "tool"},
        {"b.txt", "b"},
        {"c/", ""},
        {"c/d.txt", "d"},
        {"empty.txt", ""},
        {"empty-folder/", ""},
    };
    EXPECT_EQ(folderTree(target), expected);
    expectNoLeftovers();
}

TEST_P(ArchiveExtractorTest, TheTargetsParentNeedNotExist) {
    ArchiveBuilder(archivePath(), GetParam()).file("x.txt", "x").close();
    const std::string deep = dir.file("root/apps/new/deeper/demo");
    ArchiveExtractor::extract(archivePath(), deep);
    EXPECT_EQ(folderTree(deep), (Tree{{"x.txt", "x"}}));
}

TEST_P(ArchiveExtractorTest, AnEmptyArchiveLeavesAnEmptyTarget) {
    ArchiveBuilder(archivePath(), GetParam()).close();
    prepareOldTarget();
    ArchiveExtractor::extract(archivePath(), target);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(folderTree(target).empty());
    expectNoLeftovers();
}

TEST_P(ArchiveExtractorTest, CraftedNamesAreRefusedAndNothingChanges) {
    // "a/../../x" steps above the target, while "a/../b.txt" in the first test does not and is
    // accepted. "C:x" is relative to a drive's current folder, and a colon elsewhere can name an
    // NTFS stream. Device names count with an extension or as a folder; Windows drops trailing
    // dots and blanks, which would make two names one. The same refusals are expected on Unix.
    const std::vector<std::string> names = {
        "../x",
        "..\\x",
        "a/../../x",
        "/x",
        "\\x",
        "C:/x",
        "C:x",
        "c:\\x",
        "a:b",
        "dir/a:b",
        "\\\\server\\share\\x",
        "../outside/x",
        "//server/share/x",
        "..",
        // Names Windows reads as a device or as another name.
        "aux.txt",
        "bin/NUL.tar.gz",
        "com1/x",
        "trailing.",
        "trailing ",
        "dir./x",
        "a?b",
        "a*b",
        "a<b>",
        "a|b",
        "a\"b",
        "line\nbreak",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The good entry goes first, so the bad one may be met when output already exists that has
        // to be cleaned up.
        ArchiveBuilder(archivePath(), GetParam())
            .file("ok.txt", "written before the bad entry")
            .file(name, "bad")
            .close();
        const Tree old = prepareOldTarget();
        EXPECT_THROW(ArchiveExtractor::extract(archivePath(), target), InstallException);
        EXPECT_EQ(folderTree(target), old);
        expectNoLeftovers();
    }
}

TEST_P(ArchiveExtractorTest, ALinkFollowedByAFileThroughItStaysInside) {
    // The link points to a folder that exists, so following it would put "x" there, where
    // expectNoLeftovers looks.
    ArchiveBuilder(archivePath(), GetParam())
        .symlink("link", outside)
        .file("link/x", "through the link")
        .close();
    const Tree old = prepareOldTarget();
    try {
        // The two branches tie each outcome to its format: a TAR that unpacks without an error
        // fails at the check after this call.
        ArchiveExtractor::extract(archivePath(), target);
        // A ZIP link entry counts as a folder, so the file lands inside the target.
        EXPECT_EQ(GetParam(), Format::Zip);
        EXPECT_EQ(folderTree(target), (Tree{{"link/", ""}, {"link/x", "through the link"}}));
    } catch (const FileSystemError& error) {
        // A TAR link becomes an empty file, so nothing can be written beneath it.
        EXPECT_EQ(GetParam(), Format::TarGz) << error.what();
        EXPECT_EQ(folderTree(target), old);
    }
    expectNoLeftovers();
}

TEST_P(ArchiveExtractorTest, LinksNeverBecomeLinks) {
    ArchiveBuilder(archivePath(), GetParam())
        .file("data.txt", "data")
        .hardlink("hard", "data.txt")
        .hardlink("hard-outside", "/etc/passwd")
        .symlink("soft-outside", "/etc/passwd")
        .close();
    ArchiveExtractor::extract(archivePath(), target);
    // Hard links come out as empty files in both formats; "hard" does not get the content of
    // data.txt.
    Tree expected = {{"data.txt", "data"}, {"hard", ""}, {"hard-outside", ""}};
    // A TAR link is an empty file; a ZIP link made on Unix is not a regular file: a folder.
    if (GetParam() == Format::TarGz) {
        expected["soft-outside"] = "";
    } else {
        expected["soft-outside/"] = "";
    }
    EXPECT_EQ(folderTree(target), expected);
    // A count of 1 means that "hard" shares its data with no other name.
    EXPECT_EQ(std::filesystem::hard_link_count(target + "/hard"), 1u);
    expectNoLeftovers();
}

TEST_P(ArchiveExtractorTest, TheLaterOfTwoSameNamedEntriesWins) {
    // The second content is shorter, so an overwrite without truncation would leave a tail of the
    // first. The names are equal only after "dir/.." is resolved, and no folder "dir" remains.
    ArchiveBuilder(archivePath(), GetParam())
        .file("same.txt", "the first, longer content")
        .file("dir/../same.txt", "second")
        .close();
    ArchiveExtractor::extract(archivePath(), target);
    EXPECT_EQ(folderTree(target), (Tree{{"same.txt", "second"}}));
}

TEST_P(ArchiveExtractorTest, NamesThatDifferOnlyInCaseAreRefused) {
    struct Case {
        std::vector<std::string> names;
        std::string message;
    };
    // The message names the first level at which two paths clash: "app/Bin/tool" and
    // "app/bin/other" are reported as "app/Bin and app/bin". Folders that appear only as part of a
    // file's path count as well. The last case is "Ü" against "ü", so the comparison must go
    // beyond ASCII; its literals are split because "be" would otherwise be read as more hex
    // digits.
    const std::vector<Case> cases = {
        {{"Readme.txt", "README.txt"}, "Readme.txt and README.txt"},
        {{"Dir/a", "dir/b"}, "Dir and dir"},
        {{"Dir/", "DIR/x.txt"}, "Dir and DIR"},
        {{"app/Bin/tool", "app/x", "app/bin/other"}, "app/Bin and app/bin"},
        {{"\xC3\x9C"
          "ber.txt",
          "\xC3\xBC"
          "ber.txt"},
         "\xC3\x9C"
         "ber.txt and \xC3\xBC"
         "ber.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        {
            // The builder's scope ends before the archive is read; close() is not called here, so
            // the destructor has to finish the file.
            ArchiveBuilder builder(archivePath(), GetParam());
            for (const std::string& name : c.names) {
                if (name.back() == '/') {
                    builder.folder(name);
                } else {
                    builder.file(name, "content of " + name);
                }
            }
        }
        const Tree old = prepareOldTarget();
        try {
            ArchiveExtractor::extract(archivePath(), target);
            ADD_FAILURE() << "unpacked";
        } catch (const InstallException& error) {
            // The names as the system writes them.
            std::string names = c.message;
#ifdef _WIN32
            std::replace(names.begin(), names.end(), '/', '\\');
#endif
            EXPECT_EQ(std::string(error.what()), "Archive entries differ only in letter case: " + names);
        }
        EXPECT_EQ(folderTree(target), old);
        expectNoLeftovers();
    }
}

TEST_P(ArchiveExtractorTest, TheSameNameTwiceAndNamesThatDifferBeyondCaseUnpack) {
    // An exact repeat is no clash: "Dir/" is named once and implied three times, and the second
    // "Dir/a.txt" wins. "dir2" and "readme.txt.bak" only begin like other names.
    ArchiveBuilder(archivePath(), GetParam())
        .folder("Dir/")
        .file("Dir/a.txt", "a")
        .file("Dir/./b.txt", "b")
        .file("Dir/a.txt", "again")
        .file("dir2/a.txt", "other folder")
        .file("readme.txt", "one")
        .file("readme.txt.bak", "two")
        .close();
    ArchiveExtractor::extract(archivePath(), target);
    EXPECT_EQ(folderTree(target), (Tree{{"Dir/", ""},
                                        {"Dir/a.txt", "again"},
                                        {"Dir/b.txt", "b"},
                                        {"dir2/", ""},
                                        {"dir2/a.txt", "other folder"},
                                        {"readme.txt", "one"},
                                        {"readme.txt.bak", "two"}}));
}

TEST_P(ArchiveExtractorTest, AFileAndAFolderOfTheSameNameFail) {
    // Both orders matter: an entry may find a file where it needs a folder, or a folder where it
    // needs a file. The third and fourth layouts have no folder entry; "x" becomes a folder
    // through "x/y.txt".
    const std::vector<std::vector<std::pair<std::string, bool>>> layouts = {
        {{"x", false}, {"x/", true}},
        {{"x/", true}, {"x", false}},
        {{"x", false}, {"x/y.txt", false}},
        {{"x/y.txt", false}, {"x", false}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout[0].first + " then " + layout[1].first);
        {
            ArchiveBuilder builder(archivePath(), GetParam());
            for (const auto& [name, isFolder] : layout) {
                if (isFolder) {
                    builder.folder(name);
                } else {
                    builder.file(name, "content");
                }
            }
        }
        const Tree old = prepareOldTarget();
        // Here the error is a FileSystemError, while names that are refused give an
        // InstallException.
        EXPECT_THROW(ArchiveExtractor::extract(archivePath(), target), FileSystemError);
        EXPECT_EQ(folderTree(target), old);
        expectNoLeftovers();
    }
}

TEST_P(ArchiveExtractorTest, DamagedArchivesFailWithTheReadersError) {
    ArchiveBuilder(archivePath("good"), GetParam())
        .file("a.txt", varied(200000, 7))
        .file("b.txt", varied(200000, 8))
        .close();
    const std::string good = readBytes(archivePath("good"));

    // Half a ZIP lacks the directory at its end. An empty file is no archive, unlike an archive
    // without entries, which unpacks.
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage", varied(5000)},
        {"empty", ""},
    };
    // A ZIP entry carries a checksum, so damage anywhere in its data shows; gzip's own checksum
    // is not checked by the reader, so the damage goes where the deflate stream starts.
    std::string flipped = good;
    // In the ZIP, a quarter of the way falls into the first entry's data, as the two entries are
    // of nearly equal size.
    const std::size_t from = GetParam() == Format::Zip ? good.size() / 4 : 12;
    for (std::size_t i = from; i < from + 64; ++i) flipped[i] ^= 0x5a;
    damaged.emplace_back("flipped", flipped);

    for (const auto& [label, bytes] : damaged) {
        SCOPED_TRACE(label);
        writeBytes(archivePath(), bytes);
        const Tree old = prepareOldTarget();
        EXPECT_THROW(ArchiveExtractor::extract(archivePath(), target), ArchiveError);
        EXPECT_EQ(folderTree(target), old);
        expectNoLeftovers();
    }
}

TEST(ArchiveExtractorFormatTest, APlainTarNamedTarGzIsNotGzip) {
    TempDir dir;
    // The content is a valid TAR; only the gzip layer that the suffix promises is missing.
    ArchiveBuilder(dir.file("plain.tar.gz"), Format::Tar).file("a.txt", "a").close();
    EXPECT_THROW(ArchiveExtractor::extract(dir.file("plain.tar.gz"), dir.file("target")),
                 ArchiveError);
    EXPECT_TRUE(folderListing(dir.path()).count("target") == 0);
    EXPECT_EQ(folderListing(dir.path()).size(), 1u);
}

TEST(ArchiveExtractorFormatTest, TheSuffixDecidesTheFormatIgnoringCase) {
    TempDir dir;
    ArchiveBuilder(dir.file("Demo.ZIP"), Format::Zip).file("z.txt", "zip").close();
    ArchiveBuilder(dir.file("Demo.TGZ"), Format::TarGz).file("t.txt", "tgz").close();
    ArchiveBuilder(dir.file("Demo.Tar.Gz"), Format::TarGz).file("g.txt", "tar.gz").close();
    ArchiveExtractor::extract(dir.file("Demo.ZIP"), dir.file("z"));
    ArchiveExtractor::extract(dir.file("Demo.TGZ"), dir.file("t"));
    ArchiveExtractor::extract(dir.file("Demo.Tar.Gz"), dir.file("g"));
    EXPECT_EQ(folderTree(dir.file("z")), (Tree{{"z.txt", "zip"}}));
    EXPECT_EQ(folderTree(dir.file("t")), (Tree{{"t.txt", "tgz"}}));
    EXPECT_EQ(folderTree(dir.file("g")), (Tree{{"g.txt", "tar.gz"}}));
}

TEST(ArchiveExtractorFormatTest, OtherSuffixesAreUnsupported) {
    TempDir dir;
    // The files hold the same valid TAR, so the refusal can only come from the name.
    for (const std::string name : {"demo.tar", "Demo.TAR.BZ2", "demo.gz", "demo.7z", "demo"}) {
        SCOPED_TRACE(name);
        ArchiveBuilder(dir.file(name), Format::Tar).file("a.txt", "a").close();
        try {
            ArchiveExtractor::extract(dir.file(name), dir.file("parent/target"));
            ADD_FAILURE() << "no error";
        } catch (const InstallException& error) {
            // The message carries the bare file name in lower case, not the path: "Demo.TAR.BZ2"
            // is reported as "demo.tar.bz2".
            EXPECT_EQ(std::string(error.what()),
                      "Unsupported archive format: " +
                          QString::fromStdString(name).toLower().toStdString());
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("parent")));
    }
}

TEST(ArchiveExtractorFormatTest, AMissingArchiveFailsBeforeAnyFolderIsMade) {
    TempDir dir;
    EXPECT_THROW(ArchiveExtractor::extract(dir.file("missing.zip"), dir.file("parent/target")),
                 FileSystemError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("parent")));
}

TEST(ArchiveExtractorZipRuleTest, UnixMadeEntriesAreFilesOnlyWhenRegularOrUntyped) {
    TempDir dir;
    ArchiveBuilder(dir.file("unix.zip"), Format::Zip)
        .file("regular", "r")
        .file("untyped", "u")
        .file("untyped-slash/", "")
        .symlink("link", "regular")
        .folder("folder/")
        .close();
    // The builder gives types to its entries, so the ones without a type are made by editing the
    // ZIP directory afterwards.
    ArchiveBuilder::editZipDirectory(
        dir.file("unix.zip"),
        [](const std::string& name, unsigned& host, std::uint32_t& attributes) {
            EXPECT_EQ(host, 3u) << name;
            // The upper 16 bits hold the Unix mode; 0644 has permissions but no type bits. The
            // prefix test matches "untyped" and "untyped-slash/", and the slash then decides which
            // of them is a folder.
            if (name.rfind("untyped", 0) == 0) attributes = 0644u << 16;  // no file type given
        });
    ArchiveExtractor::extract(dir.file("unix.zip"), dir.file("target"));
    EXPECT_EQ(folderTree(dir.file("target")), (Tree{{"regular", "r"},
                                                    {"untyped", "u"},
                                                    {"untyped-slash/", ""},
                                                    {"link/", ""},
                                                    {"folder/", ""}}));
}

TEST(ArchiveExtractorZipRuleTest, OtherEntriesAreFoldersWhenTheirNameEndsInASlash) {
    TempDir dir;
    ArchiveBuilder(dir.file("dos.zip"), Format::Zip)
        .folder("bin/")
        .file("bin/tool.exe", "tool")
        .file("readme.txt", "readme")
        // As Windows tools write them.
        .folder("lib\\")
        .file("lib\\a.dll", "dll")
        .close();
    ArchiveBuilder::editZipDirectory(
        dir.file("dos.zip"), [](const std::string&, unsigned& host, std::uint32_t& attributes) {
            // Host 0 stands for MS-DOS, so the Unix mode no longer says what an entry is. The
            // attribute below lacks the directory bit 0x10 as well, which leaves the trailing
            // slash or backslash.
            host = 0;
            attributes = 0x20;  // MS-DOS "archive" attribute only
        });
    ArchiveExtractor::extract(dir.file("dos.zip"), dir.file("target"));
    EXPECT_EQ(folderTree(dir.file("target")), (Tree{{"bin/", ""},
                                                    {"bin/tool.exe", "tool"},
                                                    {"readme.txt", "readme"},
                                                    {"lib/", ""},
                                                    {"lib/a.dll", "dll"}}));
}

TEST_P(ArchiveExtractorTest, AnUnwritableTargetFailsCleanly) {
    ArchiveBuilder(archivePath(), GetParam()).file("a.txt", "a").close();
    // A regular file where a parent folder should be (no folder can be made beneath it), or
    // where the target folder should be (only a folder is replaced).
    for (const std::string& inTheWay : {dir.file("root/apps"), target}) {
        SCOPED_TRACE(inTheWay);
        // Clears what the previous round left: in the second round root/apps must be a folder
        // again.
        std::filesystem::remove_all(dir.file("root/apps"));
        std::filesystem::create_directories(std::filesystem::path(inTheWay).parent_path());
        writeBytes(inTheWay, "a file, not a folder");
        EXPECT_THROW(ArchiveExtractor::extract(archivePath(), target), FileSystemError);
        EXPECT_EQ(readBytes(inTheWay), "a file, not a folder");
        expectNoLeftovers();
    }
}

TEST_P(ArchiveExtractorTest, AFullDiskFailsCleanly) {
    // Built before the limit applies, since the archive may itself exceed it.
    ArchiveBuilder(archivePath(), GetParam())
        .file("small.txt", "small")
        .file("big.bin", varied(2 * 1024 * 1024))
        .close();
    const Tree old = prepareOldTarget();
    {
        // small.txt fits under 1 MiB, but big.bin with 2 MiB fails midway. The limit ends with the
        // block, before the checks that follow.
        ScopedFileSizeLimit limit(1024 * 1024);
        EXPECT_THROW(ArchiveExtractor::extract(archivePath(), target), FileSystemError);
    }
    EXPECT_EQ(folderTree(target), old);
    expectNoLeftovers();
}

TEST_P(ArchiveExtractorTest, NamesBeyondAsciiKeepTheirUtf8Bytes) {
    ArchiveBuilder(archivePath(), GetParam()).file("Ünïcode/файл.txt", "utf-8").close();
    ArchiveExtractor::extract(archivePath(), target);
    EXPECT_EQ(folderTree(target), (Tree{{"Ünïcode/", ""}, {"Ünïcode/файл.txt", "utf-8"}}));
}

// Archives as Linux makes them (Python's tarfile in pax format, its zipfile with the UTF-8 flag),
// the way the server's archives reach a Windows launcher.
TEST(ArchiveExtractorFromLinuxTest, NamesBeyondAsciiKeepTheirUtf8Bytes) {
    for (const std::string file : {"names-beyond-ascii.tar.gz", "names-beyond-ascii.zip"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string target = dir.file("demo");
        // Stored files, so the encoding of the names does not depend on ArchiveBuilder. The build
        // has to define TOVIK_TEST_DATA_DIR.
        ArchiveExtractor::extract(std::string(TOVIK_TEST_DATA_DIR) + "/archives/" + file, target);
        EXPECT_EQ(folderTree(target), (Tree{{"Ünïcode/", ""}, {"Ünïcode/файл.txt", "utf-8"}}));
    }
}

// Runs the parameterised tests with both formats. GoogleTest joins suite and parameters at start,
// so the TEST_P further down is included.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveExtractorTest,
                         ::testing::Values(Format::Zip, Format::TarGz), [](const auto& info) {
                             return info.param == Format::Zip ? std::string("Zip")
                                                              : std::string("TarGz");
                         });

}  // namespace

namespace {

#ifndef _WIN32
// A program stays startable on Unix; nothing else of the stored mode is applied.
TEST_P(ArchiveExtractorTest, ExecutableFilesKeepOnlyTheirExecuteBits) {
    // The modes are octal with the file type in front: 0100 is a regular file, 0104 the same with
    // the set-uid bit.
    ArchiveBuilder(archivePath(), GetParam())
        .entry("bin/app", 0100755, "#!/bin/sh\n")
        .entry("setuid", 0104755, "x")
        .entry("data.txt", 0100600, "data")
        .close();
    ArchiveExtractor::extract(archivePath(), target);
    namespace fs = std::filesystem;
    const auto perms = [&](const std::string& name) {
        return fs::status(target + name).permissions();
    };
    EXPECT_NE(perms("/bin/app") & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(perms("/bin/app") & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(perms("/setuid") & fs::perms::set_uid, fs::perms::none);
    EXPECT_EQ(perms("/data.txt") & fs::perms::owner_exec, fs::perms::none);
    // the stored 0600 is not applied either: the file gets the usual mode
    EXPECT_NE(perms("/data.txt") & fs::perms::owner_read, fs::perms::none);
}
#endif

// A ZIP as Python, Java, .NET and 7-Zip write it: stored entries whose names carry the UTF-8
// flag (bit 11), built byte by byte so that no library's locale handling is involved.
std::string utf8FlaggedZip(const std::vector<std::pair<std::string, std::string>>& files) {
    const auto crc32 = [](const std::string& data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        // A plain char may be signed, and bytes from 0x80 up would then flip the upper bits of the
        // checksum too.
        for (const unsigned char byte : data) {
            crc ^= byte;
            // The mask is all ones when the lowest bit is set and 0 otherwise, so the polynomial
            // is applied without a branch.
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Low byte first whatever the machine: 0x04034b50 in 4 bytes is written as 50 4B 03 04.
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string zip;
    std::string directory;
    for (const auto& [name, data] : files) {
        // Taken before the entry is added, so it is where the local header starts; the directory
        // entry points there.
        const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        le(zip, 0x04034b50, 4);
        // Version 2.0, flag bit 11, method 0 for stored, time 0, and the date: day 1 plus month 1
        // shifted by 5 is 0x21, 1 January 1980.
        for (std::uint32_t v : {20u, 0x0800u, 0u, 0u, 0x21u}) le(zip, v, 2);
        le(zip, crc, 4), le(zip, size, 4), le(zip, size, 4);
        le(zip, nameSize, 2), le(zip, 0, 2);
        zip += name + data;
        le(directory, 0x02014b50, 4);
        // One field more than above: the version that made the entry. Its high byte is 0, so the
        // host is MS-DOS and a name without a final slash is a file.
        for (std::uint32_t v : {20u, 20u, 0x0800u, 0u, 0u, 0x21u}) le(directory, v, 2);
        le(directory, crc, 4), le(directory, size, 4), le(directory, size, 4);
        for (std::uint32_t v : {nameSize, 0u, 0u, 0u, 0u}) le(directory, v, 2);
        le(directory, 0, 4), le(directory, offset, 4);
        directory += name;
    }
    // Read before the directory is appended; the closing record needs it to find the directory.
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 2), le(zip, 0, 2);
    // The count appears twice, for this disk and for the whole archive; two bytes hold at most
    // 65,535 files.
    le(zip, static_cast<std::uint32_t>(files.size()), 2);
    le(zip, static_cast<std::uint32_t>(files.size()), 2);
    le(zip, static_cast<std::uint32_t>(directory.size()), 4), le(zip, directoryOffset, 4);
    le(zip, 0, 2);
    return zip;
}

// The test runs in the C locale (nothing here chose another), where such names used to vanish.
TEST(ArchiveNamesTest, Utf8FlaggedNamesUnpackWhateverTheLocale) {
    TempDir work;
    work.write("names.zip", utf8FlaggedZip({{"J\xC3\xB6rg.txt", "j"},
                                            {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "n"},
                                            {"plain.txt", "p"}}));
    ArchiveExtractor::extract(work.file("names.zip"), work.file("out"));
    EXPECT_EQ(
        folderTree(work.file("out")),
        (std::map<std::string, std::string>{
            {"J\xC3\xB6rg.txt", "j"}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "n"}, {"plain.txt", "p"}}));
}

TEST(ArchiveNamesTest, ANameThatCannotBeDecodedFailsTheUnpack) {
    TempDir work;
    work.write("bad.zip", utf8FlaggedZip({{"good.txt", "g"}, {"bad\xFF\xFE.txt", "b"}}));
    try {
        ArchiveExtractor::extract(work.file("bad.zip"), work.file("out"));
        ADD_FAILURE() << "no error";
    } catch (const ArchiveError& error) {
        EXPECT_STREQ(error.what(), "Archive entry has an unreadable name");
    }
    // good.txt comes first and is readable, yet nothing of it may remain.
    EXPECT_FALSE(std::filesystem::exists(work.file("out")));
}

}  // namespace
