// The log file: rotation at start and at its size limit with five files kept, whole lines from
// many threads, Qt's messages taken in, and no URL query or bearer value in any line.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "services/launcher_log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, in binary mode so that line ends come back as they are on disk. A
// file that can't be opened yields an empty string and no error of its own, so it shows up later
// as a wrong count of lines.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Takes only text up to a newline as a line. "a\nb\n" gives "a" and "b", and start ends at 4, the
// size of the text. "a\nb" gives just "a" and fails the check after the loop, since start stays at
// 2 of 3. Empty text gives no lines and passes.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

// The names of the files in the folder, sorted.
std::vector<std::string> logFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Throws if the folder doesn't exist, and visits the files in no fixed order, hence the sort
    // below.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".log")) names.push_back(name);
    }
    // Plain text order puts "launcher.1.log" ahead of "launcher.log", because a digit sorts before
    // a letter. Expected lists must follow that order.
    std::sort(names.begin(), names.end());
    return names;
}

class LauncherLogTest : public ::testing::Test {
protected:
    // The log is reached through static calls, so one left running would carry over into the next
    // test. This also runs after a failed ASSERT and before dir is destroyed. Several tests have
    // stopped the log already or never start it, so stop() has to accept that too.
    void TearDown() override { LauncherLog::stop(); }

    // The default of 1 MiB is large enough that tests which don't set a limit stay within one file
    // per start.
    LauncherLog::Options options(std::uint64_t maxBytes = 1024 * 1024) const {
        LauncherLog::Options options;
        options.folder = dir.file("logs");
        options.maxBytes = maxBytes;
        return options;
    }
    std::string current() const { return fileText(dir.file("logs/launcher.log")); }

    TempDir dir;
};

TEST_F(LauncherLogTest, EachStartTurnsTheFilesOverAndKeepsFiveInAll) {
    // Seven runs are two more than the five files kept, so the oldest two must be dropped.
    for (int run = 1; run <= 7; ++run) {
        LauncherLog::start(options(), "header of run " + std::to_string(run) + "\n");
        LauncherLog::write("event of run " + std::to_string(run));
        LauncherLog::stop();
    }
    EXPECT_EQ(logFiles(dir.file("logs")),
              (std::vector<std::string>{"launcher.1.log", "launcher.2.log", "launcher.3.log",
                                        "launcher.4.log", "launcher.log"}));
    // Newest first: launcher.log is run 7, launcher.4.log run 3; runs 1 and 2 are gone.
    for (int index = 0; index < 5; ++index) {
        const std::string text = fileText(dir.file("logs/" + LauncherLog::fileName(index)));
        const std::string run = std::to_string(7 - index);
        const std::vector<std::string> lines = linesOf(text);
        ASSERT_EQ(lines.size(), 2u) << text;
        // The leading space matters: each line has something in front of its text, and only the
        // end of it can be compared.
        EXPECT_TRUE(lines[0].ends_with(" header of run " + run)) << lines[0];
        EXPECT_TRUE(lines[1].ends_with(" event of run " + run)) << lines[1];
    }
}

TEST_F(LauncherLogTest, AFullFileIsTurnedOverBeforeTheLineThatWouldPassTheLimitAndNoLineIsLost) {
    constexpr std::uint64_t kLimit = 1024 * 1024;
    LauncherLog::start(options(kLimit), "header\n");
    // 3.5 MiB of numbered lines, some flushed one by one, most in large batches.
    const std::string filler(1000, 'x');
    // The lines come to more than 3 MiB and less than 4 MiB, so they fill four files. That stays
    // below the five kept, which is what lets the test demand every line back. More lines or a
    // longer filler could push the oldest file out.
    constexpr int kLines = 3600;
    for (int i = 0; i < kLines; ++i) {
        LauncherLog::write("line " + std::to_string(i) + " " + filler);
        if (i % 500 == 0) LauncherLog::flush();
    }
    LauncherLog::stop();

    const std::vector<std::string> files = logFiles(dir.file("logs"));
    ASSERT_EQ(files.size(), 4u);
    std::vector<std::string> all;
    // From the oldest file to the newest, so that the collected lines are in the order they were
    // written.
    for (int index = 3; index >= 0; --index) {
        const fs::path path = dir.file("logs/" + LauncherLog::fileName(index));
        EXPECT_LE(fs::file_size(path), kLimit) << path;
        // Only the newest may have room left: the others were full up to one more line.
        if (index > 0) {
            // The 40 bytes allow for everything in a line besides the filler. A turned-over file
            // of 1,047,000 bytes would fail: with 1,040 more it reaches 1,048,040, still within
            // 1,048,576, so another line would have fitted.
            EXPECT_GT(fs::file_size(path) + filler.size() + 40, kLimit) << path;
        }
        for (std::string& line : linesOf(fileText(path))) all.push_back(std::move(line));
    }
    // The extra line is the header, which is written once at the start and not repeated in the
    // files that follow.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kLines) + 1);
    EXPECT_TRUE(all[0].ends_with(" header"));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_NE(all[static_cast<std::size_t>(i) + 1].find(" line " + std::to_string(i) + " x"),
                  std::string::npos)
            << i;
    }
}

TEST_F(LauncherLogTest, ALongRunKeepsFiveFilesOfAtMostTheLimit) {
    constexpr std::uint64_t kLimit = 64 * 1024;
    LauncherLog::start(options(kLimit), "header\n");
    const std::string filler(200, 'y');
    // 5,000 lines of over 200 bytes make more than 1,000,000 bytes, about three times what five
    // files of 64 KiB hold, so old files must be dropped along the way.
    for (int i = 0; i < 5000; ++i) LauncherLog::write(std::to_string(i) + filler);
    LauncherLog::stop();
    const std::vector<std::string> files = logFiles(dir.file("logs"));
    EXPECT_EQ(files.size(), 5u);
    for (const std::string& name : files) {
        EXPECT_LE(fs::file_size(dir.file("logs/" + name)), kLimit) << name;
    }
    EXPECT_NE(current().find(" 4999" + filler + "\n"), std::string::npos);
}

TEST_F(LauncherLogTest, LinesFromManyThreadsArriveWholeAndAllOfThem) {
    // All 16,001 lines have to stay in launcher.log, the one file read below. With the 1 MiB limit
    // that leaves about 65 bytes a line, so raising the counts or the text length needs a higher
    // limit.
    LauncherLog::start(options(), "header\n");
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                LauncherLog::write("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   " end");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Called after the joins, so every write has been made before the flush and the file can be
    // read while the log is still running.
    LauncherLog::flush();
    const std::vector<std::string> lines = linesOf(current());
    ASSERT_EQ(lines.size(), 1u + kThreads * kEach);
    // The line number expected next from each thread. Together with the exact total above, it
    // rules out lost, repeated and reordered lines.
    std::vector<int> next(kThreads, 0);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find(" thread ");
        ASSERT_NE(at, std::string::npos) << lines[i];
        const int t = std::stoi(lines[i].substr(at + 8));
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // Each thread's lines in its own order, each one whole.
        EXPECT_TRUE(lines[i].ends_with(" line " + std::to_string(next[t]) + " end")) << lines[i];
        ++next[t];
    }
}

TEST_F(LauncherLogTest, QtMessagesAndMultiLineTextsBecomeOneLineEach) {
    LauncherLog::start(options(), "header\n");
    // Goes through Qt's message handler and not through write(), so it reaches the file only if
    // start() has hooked into Qt's messages.
    qWarning("Recovery: moved back %s", "/apps/demo");
    LauncherLog::write("first\nsecond");
    LauncherLog::flush();
    const std::vector<std::string> lines = linesOf(current());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(" warning: Recovery: moved back /apps/demo")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" first second")) << lines[2];
}

TEST_F(LauncherLogTest, NothingIsWrittenWithoutAStartedLogAndLaterLinesAreDropped) {
    LauncherLog::write("before");
    EXPECT_FALSE(fs::exists(dir.file("logs")));
    LauncherLog::start(options(), "header\n");
    LauncherLog::stop();
    LauncherLog::write("after");
    // The one line is the header: "before" wasn't held back for the later start, and "after"
    // wasn't added to the closed file.
    EXPECT_EQ(linesOf(current()).size(), 1u);
}

TEST_F(LauncherLogTest, TheHeaderNamesTheBuildQtTheSystemTheFolderAndTheUpdateSigning) {
    // Needs no started log. The macros in the expected text are joined to the literals around
    // them, so they must be string literals themselves.
    const std::string header = LauncherLog::header("tovik", "/home/u/TovikLauncher");
    EXPECT_NE(
        header.find("Tovik Launcher " TOVIK_VERSION " (tovik, " TOVIK_PLATFORM_ID "), build "),
        std::string::npos)
        << header;
    // qVersion() is the version of the Qt library loaded at run time, which can differ from the
    // one compiled against.
    EXPECT_NE(header.find(std::string("Qt ") + qVersion()), std::string::npos) << header;
    EXPECT_NE(header.find("OS: "), std::string::npos) << header;
    EXPECT_NE(header.find("Base folder: /home/u/TovikLauncher\n"), std::string::npos) << header;
    EXPECT_NE(header.find("Self-update: "), std::string::npos) << header;
}

TEST_F(LauncherLogTest, TheTailOfALargeFileStartsAtAWholeLine) {
    const std::string path = dir.file("big.log");
    {
        // The inner block closes the file, so all its text is written before tailOf() reads it.
        // Lines with five-digit numbers are 26 bytes long. The last 65,536 bytes hold 2,520 of
        // them and 16 bytes of another, so a plain cut would begin inside a line.
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 30000; ++i) file << "line " << i << " of the old log\n";
    }
    const std::string tail = LauncherLog::tailOf(path, 64 * 1024);
    EXPECT_LE(tail.size(), 64u * 1024u);
    // Guards against a tail that keeps to the limit by dropping far more than the one broken line.
    EXPECT_GT(tail.size(), 60u * 1024u);
    EXPECT_TRUE(tail.starts_with("line ")) << tail.substr(0, 40);
    EXPECT_TRUE(tail.ends_with("line 29999 of the old log\n"));
    EXPECT_EQ(LauncherLog::tailOf(dir.file("missing.log")), "");
}

struct RedactionCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string line;
    std::string expected;
};

class LauncherLogRedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(LauncherLogRedactionTest, KeepsNoQueryAndNoBearerValue) {
    EXPECT_EQ(LauncherLog::redacted(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LauncherLogRedactionTest,
    ::testing::Values(
        RedactionCase{"SignedUrl",
                      "Download failed: https://cdn.example.com/a/app.zip?X-Amz-Signature=abc&e=1 "
                      "(403)",
                      "Download failed: https://cdn.example.com/a/app.zip (403)"},
        RedactionCase{"Fragment", "see http://host:8080/p#token=secret", "see http://host:8080/p"},
        RedactionCase{"QuotedUrl", "url \"https://h/p?k=v\" refused",
                      "url \"https://h/p\" refused"},
        RedactionCase{"Bearer", "Authorization: Bearer eyJhbGciOi.x.y sent",
                      "Authorization: Bearer [hidden] sent"},
        RedactionCase{"LowerCaseBearer", "bearer abc123", "bearer [hidden]"},
        RedactionCase{"TwoUrls", "from http://a/x?s=1 to https://b/y#t=2 done",
                      "from http://a/x to https://b/y done"},
        RedactionCase{"BearerAtTheEnd", "scheme Bearer", "scheme Bearer"},
        RedactionCase{"PlainQuestion", "Quit anyway? 3 apps", "Quit anyway? 3 apps"},
        RedactionCase{"PathOnly", "HTTP GET 127.0.0.1:8080/api/v1/catalog: 200",
                      "HTTP GET 127.0.0.1:8080/api/v1/catalog: 200"}),
    [](const ::testing::TestParamInfo<RedactionCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
