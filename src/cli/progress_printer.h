#pragma once

#include <functional>
#include <optional>
#include <string>

#include "flows/running_flows.h"

// Shows a running flow's progress on standard error. On a terminal it is one line redrawn in
// place ("Hello Shell: Downloading · 45 % · 12.4 MB of 310 MB · 5.2 MB/s · 1 min left");
// otherwise (a file, a pipe, a log) a line for each phase and for each further 10 % of a
// download.
class ProgressPrinter {
public:
    using Write = std::function<void(const std::string&)>;

    // terminalWidth: the columns of the terminal; 0 when the output is not a terminal.
    ProgressPrinter(Write write, int terminalWidth);

    // A new report of the flow.
    void show(const FlowRecord& record);
    // The flow ended: a redrawn line is cleared, so that the result starts a clean line.
    void finish();

    // The line for a report: "<name>: <phase>[ · <figures>]".
    static std::string lineFor(const FlowRecord& record);

private:
    Write _write;
    int _width;
    // What the redrawn line shows now, in characters.
    int _shownLength = 0;
    // For the line-per-step form: what was said last.
    std::optional<QString> _phase;
    int _attempt = 0;
    int _tenths = -1;
};
