#pragma once

#include <cstdint>
#include <string>

// The launcher's log file for bug reports: "launcher.log" in the base folder's "logs", one line
// per event, written by the window and by `tovik` alike. The file is rotated when a process
// starts and before a line would take it past maxBytes: "launcher.log" becomes "launcher.1.log"
// and so on, and only `files` files are kept in all.
//
// write() only appends to a buffer under a mutex: a writer thread of its own puts the lines
// into the file, so no caller (the UI thread included) waits on the disk. Processes take turns
// on the file through a lock file beside it, and each batch opens, appends and closes, so a
// rotation by one process never leaves another writing into a renamed file.
//
// Lines never carry a secret: the callers log no token, key or header, and every line is also
// passed through redacted(), which drops the query of any URL and the value after "Bearer".
class LauncherLog {
public:
    struct Options {
        std::string folder;                    // the "logs" folder; created when missing
        std::uint64_t maxBytes = 1024 * 1024;  // a file is rotated once it reaches this size
        int files = 5;                         // the current file and the older ones
        bool mirrorToStandardError = false;    // every line also goes to stderr (--verbose)
    };

    // Starts the process's log: rotates the files, writes the header lines, and takes Qt's
    // messages (qInfo, qWarning, …) into the log as well. A log that cannot be opened is not
    // an error: the launcher works without it.
    static void start(const Options& options, const std::string& header);
    // Writes what is buffered and ends the log; later lines are dropped.
    static void stop();
    // Adds one line (a time stamp is put before it). Thread-safe; does nothing when no log is
    // started.
    static void write(const std::string& line);
    // Waits until every line written so far is in the file (tests, "Copy log").
    static void flush();
    static bool isStarted();

    // The file being written: folder + "/launcher.log"; "" when no log is started.
    static std::string currentPath();
    static std::string fileName(int index);  // "launcher.log", "launcher.1.log", …
    // The folder of the base folder that holds the log files.
    static std::string folderIn(const std::string& baseDir);
    // The header: version, build commit, Qt, operating system, base folder, update signing.
    static std::string header(const std::string& program, const std::string& baseDir);
    // The line with every URL's query and fragment cut off and any "Bearer" value hidden.
    static std::string redacted(const std::string& line);
    // The last maxBytes of a log file (the whole file when smaller), from its first whole line;
    // what this process wrote is flushed first. "" when the file cannot be read.
    static std::string tailOf(const std::string& path, std::uint64_t maxBytes = 1024 * 1024);
};
