/*
 * Checks the text that the progress printer hands to its write callback, with and without a
 * terminal. A width of 0 selects plain lines, written only when there is something new to report;
 * a positive width selects one line that is redrawn after a carriage return. Records come from a
 * helper, and a small collector joins the written parts into one string to compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress_printer.h"

namespace {

FlowRecord record(FlowPhase phase, std::int64_t received = 0,
                  std::optional<std::int64_t> total = std::nullopt) {
    FlowRecord made;
    made.appName = QStringLiteral("Hello Shell");
    made.started = true;
    made.progress.phase = phase;
    made.progress.received = received;
    made.progress.total = total;
    return made;
}

struct Written {
    std::string text;
    // The callback holds a pointer to this collector, so the collector must stay in place for as
    // long as the printer writes.
    ProgressPrinter::Write writer() {
        return [this](const std::string& part) { text += part; };
    }
};

TEST(ProgressPrinterTest, WithoutATerminalALinePerPhaseAndPerTenPercent) {
    Written written;
    ProgressPrinter printer(written.writer(), 0);
    printer.show(record(FlowPhase::Waiting));
    printer.show(record(FlowPhase::Waiting));
    // These 41 calls move by 2.5 % each, yet only 0, 10, 20 and so on to 100 % give a line: 11 in
    // all.
    for (std::int64_t received = 0; received <= 1000; received += 25) {
        printer.show(record(FlowPhase::Downloading, received, 1000));
    }
    printer.show(record(FlowPhase::Checking));
    printer.show(record(FlowPhase::Unpacking));
    printer.show(record(FlowPhase::Finishing));
    printer.finish();
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = written.text.find('\n'); end != std::string::npos;
         start = end + 1, end = written.text.find('\n', start)) {
        lines.push_back(written.text.substr(start, end - start));
    }
    // One waiting line, 11 download lines and one each for checking, unpacking and finishing make
    // 15.
    ASSERT_EQ(lines.size(), 15u) << written.text;
    EXPECT_EQ(lines[0], "Hello Shell: Waiting for another install…");
    EXPECT_EQ(lines[1], "Hello Shell: Downloading · 0 % · 0 B of 1.00 kB");
    EXPECT_EQ(lines[2], "Hello Shell: Downloading · 10 % · 100 B of 1.00 kB");
    EXPECT_EQ(lines[11], "Hello Shell: Downloading · 100 % · 1.00 kB of 1.00 kB");
    EXPECT_EQ(lines[12], "Hello Shell: Checking");
    EXPECT_EQ(lines[14], "Hello Shell: Finishing");
    EXPECT_EQ(written.text.find('\r'), std::string::npos);
}

TEST(ProgressPrinterTest, WithoutATerminalEachRetryIsALine) {
    Written written;
    ProgressPrinter printer(written.writer(), 0);
    FlowRecord retrying = record(FlowPhase::Retrying, 10, 100);
    retrying.progress.attempt = 2;
    retrying.progress.maxAttempts = 5;
    // The countdown 3, 2, 1 within one attempt prints only its first value; the next attempt
    // prints again, with the 1 s left over in the record.
    for (int seconds = 3; seconds > 0; --seconds) {
        retrying.progress.retryInSeconds = seconds;
        printer.show(retrying);
    }
    retrying.progress.attempt = 3;
    printer.show(retrying);
    EXPECT_EQ(written.text,
              "Hello Shell: Retrying in 3 s (attempt 2 of 5) · 10 % · 10 B of 100 B\n"
              "Hello Shell: Retrying in 1 s (attempt 3 of 5) · 10 % · 10 B of 100 B\n");
}

TEST(ProgressPrinterTest, OnATerminalOneLineIsRedrawnInPlace) {
    Written written;
    ProgressPrinter printer(written.writer(), 80);
    FlowRecord downloading = record(FlowPhase::Downloading, 12'400'000, 310'000'000);
    downloading.bytesPerSecond = 5'200'000;
    downloading.secondsLeft = 57;
    printer.show(downloading);
    printer.show(record(FlowPhase::Checking));
    printer.finish();
    const std::string first =
        "Hello Shell: Downloading · 4 % · 12.4 MB of 310 MB · 5.20 MB/s · 57 s left";
    const std::string second = "Hello Shell: Checking";
    // The shorter line covers what is left of the longer one; the end clears the line.
    const std::size_t firstLength = QString::fromStdString(first).size();
    // Lengths are taken from QString because "·" is one character but two bytes in UTF-8;
    // std::string::size() would ask for too many blanks.
    const std::size_t secondLength = QString::fromStdString(second).size();
    EXPECT_EQ(written.text, "\r" + first + "\r" + second +
                                std::string(firstLength - secondLength, ' ') + "\r" +
                                std::string(secondLength, ' ') + "\r");
}

TEST(ProgressPrinterTest, OnANarrowTerminalTheLineIsCutToFit) {
    Written written;
    ProgressPrinter printer(written.writer(), 20);
    printer.show(record(FlowPhase::Downloading, 500, 1000));
    // The cut line has 19 characters, the ellipsis included: one less than the width of 20.
    EXPECT_EQ(written.text, "\rHello Shell: Downl…");
}

}  // namespace
