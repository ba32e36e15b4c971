/*
 * Turns the flow records handed to show() into text for the writer: one line redrawn in place when
 * the width is positive, otherwise a new line when something worth saying has changed. Both forms
 * take their wording from lineFor(). What was shown last is kept between calls, so finish() has to
 * run before the next flow to forget it.
 */
#include "progress_printer.h"

ProgressPrinter::ProgressPrinter(Write write, int terminalWidth)
    : _write(std::move(write)), _width(terminalWidth) {}

std::string ProgressPrinter::lineFor(const FlowRecord& record) {
    QString line = record.appName + QStringLiteral(": ") + record.phaseText();
    const QString figures = record.figuresText();
    if (!figures.isEmpty()) line += QStringLiteral(" · ") + figures;
    return line.toStdString();
}

void ProgressPrinter::show(const FlowRecord& record) {
    if (_width > 0) {
        // At width 80 a line of 85 characters is cut to 78 plus the ellipsis, 79 in all, so the
        // last column stays free.
        QString line = QString::fromStdString(lineFor(record));
        // Kept within the width: a line that wraps can no longer be redrawn in place.
        if (line.size() >= _width) line = line.left(_width - 2) + QStringLiteral("…");
        const int length = static_cast<int>(line.size());
        const int padding = std::max(0, _shownLength - length);
        // Built in place: GCC 12 at -O3 warns falsely (-Wrestrict) of "\r" + a temporary.
        std::string text(1, '\r');
        text += line.toStdString();
        text.append(static_cast<size_t>(padding), ' ');
        _write(text);
        _shownLength = length;
        return;
    }
    // One line per phase (per attempt while retrying), and per 10 % of a download.
    const QString phase = record.cancelRequested ? QStringLiteral("canceling")
                          : record.started
                              ? QString::number(static_cast<int>(record.progress.phase))
                              : QStringLiteral("starting");
    const int attempt = record.progress.attempt;
    const std::optional<int> percent = record.percent();
    const bool downloading = record.started && isTransfer(record.progress.phase);
    // 47 % and 49 % both give 4, so the second is passed over; 50 % gives 5 and is written.
    // Outside a download -1 leaves phase and attempt to decide.
    const int tenths = downloading && percent ? *percent / 10 : -1;
    const bool newPhase = phase != _phase || attempt != _attempt;
    if (!newPhase && tenths <= _tenths) return;
    _phase = phase;
    _attempt = attempt;
    _tenths = newPhase ? tenths : std::max(_tenths, tenths);
    _write(lineFor(record) + "\n");
}

void ProgressPrinter::finish() {
    if (_width > 0 && _shownLength > 0) {
        // For 30 shown characters: a return, 30 spaces, a return.
        std::string blank(static_cast<size_t>(_shownLength) + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        _write(blank);
    }
    _shownLength = 0;
    _phase.reset();
    _attempt = 0;
    _tenths = -1;
}
