#include "services/launcher_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "files/app_paths.h"
#include "files/os_file_lock.h"
#include "services/launcher_build.h"

namespace {

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }

// One process's log: the lines waiting for the writer thread, and that thread.
struct LogState {
    LauncherLog::Options options;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::string pending;
    std::uint64_t queued = 0;   // lines handed to write()
    std::uint64_t flushed = 0;  // lines the writer has put into the file
    bool stopping = false;
    std::thread writer;
};

std::mutex gStateMutex;
// Not destroyed at exit: a process that ends without stop() (std::exit from deep inside) must
// not join or destroy a writer thread while the libraries it uses are torn down.
LogState* gState = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

QString pathOf(const LauncherLog::Options& options, int index) {
    return QDir(qtext(options.folder)).filePath(qtext(LauncherLog::fileName(index)));
}

// launcher.log becomes launcher.1.log, …; the oldest beyond the kept number is deleted.
void rotate(const LauncherLog::Options& options) {
    QFile::remove(pathOf(options, options.files - 1));
    for (int index = options.files - 2; index >= 0; --index) {
        const QString from = pathOf(options, index);
        if (QFileInfo::exists(from)) QFile::rename(from, pathOf(options, index + 1));
    }
}

// Appends a batch of whole lines under the lock that all launcher processes share. The file is
// turned over before a line that would take it past the limit, so each file ends at a line.
// Failures drop the batch: a log must never stop the launcher.
void appendBatch(const LauncherLog::Options& options, std::string_view batch, bool rotateFirst) {
    try {
        OsFileLock lock(options.folder + "/launcher.lock");
        lock.lock();
        const QString current = pathOf(options, 0);
        auto size = static_cast<std::uint64_t>(std::max<qint64>(QFileInfo(current).size(), 0));
        if (rotateFirst && size > 0) {
            rotate(options);
            size = 0;
        }
        while (!batch.empty()) {
            // The whole lines that still fit; at least one line in a file of its own.
            std::size_t fits = 0;
            while (fits < batch.size()) {
                const std::size_t end = batch.find('\n', fits);
                const std::size_t next = end == std::string_view::npos ? batch.size() : end + 1;
                if (size + next > options.maxBytes && (fits > 0 || size > 0)) break;
                fits = next;
            }
            if (fits == 0) {
                rotate(options);
                size = 0;
                continue;
            }
            QFile file(current);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
            file.write(batch.data(), static_cast<qint64>(fits));
            file.close();
            size += fits;
            batch.remove_prefix(fits);
        }
    } catch (const std::exception&) {
        // No log rather than no launcher.
    }
}

void writerLoop(LogState* state) {
    std::unique_lock guard(state->mutex);
    for (;;) {
        state->wake.wait(guard, [state] { return state->stopping || !state->pending.empty(); });
        if (state->pending.empty() && state->stopping) return;
        std::string batch;
        batch.swap(state->pending);
        const std::uint64_t upTo = state->queued;
        guard.unlock();
        appendBatch(state->options, batch, false);
        if (state->options.mirrorToStandardError) {
            std::fwrite(batch.data(), 1, batch.size(), stderr);
            std::fflush(stderr);
        }
        guard.lock();
        state->flushed = upTo;
        state->written.notify_all();
    }
}

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "critical";
        case QtFatalMsg:
            return "fatal";
    }
    return "message";
}

// Qt's own messages and the launcher's qInfo/qWarning lines land in the log too; without
// --verbose they still go where they went before.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LauncherLog::write(std::string(levelName(type)) + ": " + message.toStdString());
    bool mirrored = false;
    {
        std::lock_guard lock(gStateMutex);
        mirrored = gState && gState->options.mirrorToStandardError;
    }
    if (!mirrored && gPreviousHandler) gPreviousHandler(type, context, message);
}

}  // namespace

void LauncherLog::start(const Options& options, const std::string& header) {
    stop();
    if (!QDir().mkpath(qtext(options.folder))) return;
    auto state = std::make_unique<LogState>();
    state->options = options;
    state->options.files = std::max(options.files, 1);
    std::string firstLines;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const QString& line : qtext(header).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        firstLines += (stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toStdString();
    }
    // The rotation at start and the header, before any other line.
    appendBatch(state->options, firstLines, true);
    if (state->options.mirrorToStandardError) {
        std::fwrite(firstLines.data(), 1, firstLines.size(), stderr);
    }
    LogState* raw = state.get();
    raw->writer = std::thread(writerLoop, raw);
    {
        std::lock_guard lock(gStateMutex);
        gState = state.release();
    }
    gPreviousHandler = qInstallMessageHandler(messageHandler);
}

void LauncherLog::stop() {
    std::unique_ptr<LogState> state;
    {
        std::lock_guard lock(gStateMutex);
        if (!gState) return;
        qInstallMessageHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
        state.reset(gState);
        gState = nullptr;
    }
    {
        std::lock_guard guard(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
    state->writer.join();
}

void LauncherLog::write(const std::string& line) {
    std::lock_guard lock(gStateMutex);
    if (!gState) return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    std::string text = stamp.toStdString() + " " + redacted(line);
    // One event is one line, whatever its text holds.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    {
        std::lock_guard guard(gState->mutex);
        gState->pending += text;
        gState->pending += '\n';
        ++gState->queued;
    }
    gState->wake.notify_one();
}

void LauncherLog::flush() {
    std::unique_lock lock(gStateMutex);
    if (!gState) return;
    LogState* state = gState;
    std::unique_lock guard(state->mutex);
    const std::uint64_t target = state->queued;
    lock.unlock();
    state->written.wait(guard, [state, target] { return state->flushed >= target; });
}

bool LauncherLog::isStarted() {
    std::lock_guard lock(gStateMutex);
    return gState != nullptr;
}

std::string LauncherLog::currentPath() {
    std::lock_guard lock(gStateMutex);
    return gState ? pathOf(gState->options, 0).toStdString() : std::string();
}

std::string LauncherLog::fileName(int index) {
    return index == 0 ? "launcher.log" : "launcher." + std::to_string(index) + ".log";
}

std::string LauncherLog::folderIn(const std::string& baseDir) {
    return app_paths::join(baseDir, "logs");
}

std::string LauncherLog::header(const std::string& program, const std::string& baseDir) {
    const LauncherBuild build = LauncherBuild::current();
    const std::string updates =
        !build.selfUpdate     ? "off (updates are installed by the package manager)"
        : build.signedUpdates ? "signed updates only"
                              : "checked against their digest only (no update key)";
    return "Tovik Launcher " + build.version + " (" + program + ", " + build.platform +
           "), build " + build.commit + "\n" + "Qt " + qVersion() + " (built with " +
           QT_VERSION_STR + ")\n" + "OS: " + QSysInfo::prettyProductName().toStdString() +
           ", kernel " + QSysInfo::kernelType().toStdString() + " " +
           QSysInfo::kernelVersion().toStdString() + ", " +
           QSysInfo::currentCpuArchitecture().toStdString() + "\n" + "Base folder: " + baseDir +
           "\n" + "Self-update: " + updates + "\n";
}

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Where a URL written in a line of text ends.
bool endsUrl(char c) { return isSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }

// Every URL ("…://…") without its query and fragment: a signed link's signature is there.
std::string withoutUrlQueries(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t mark = line.find("://", at);
        if (mark == std::string::npos) {
            out.append(line, at, std::string::npos);
            break;
        }
        std::size_t end = mark + 3;
        while (end < line.size() && !endsUrl(line[end]) && line[end] != '?' && line[end] != '#') {
            ++end;
        }
        out.append(line, at, end - at);
        while (end < line.size() && !endsUrl(line[end])) ++end;  // the query or fragment
        at = end;
    }
    return out;
}

// "Bearer <value>" (any case) with the value hidden.
std::string withoutBearerValues(const std::string& line) {
    static constexpr std::string_view kWord = "bearer";
    std::string out;
    out.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const bool wordHere =
            (at == 0 || !isWordChar(line[at - 1])) && line.size() - at > kWord.size() &&
            std::equal(kWord.begin(), kWord.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char want, char got) {
                           return want == std::tolower(static_cast<unsigned char>(got));
                       }) &&
            isSpace(line[at + kWord.size()]);
        if (!wordHere) {
            out += line[at++];
            continue;
        }
        std::size_t value = at + kWord.size();
        while (value < line.size() && isSpace(line[value])) ++value;
        std::size_t end = value;
        while (end < line.size() && !isSpace(line[end]) && line[end] != '"' && line[end] != '\'' &&
               line[end] != ',' && line[end] != ';') {
            ++end;
        }
        if (end == value) {  // nothing after the word: it stays as it is
            out.append(line, at, value - at);
        } else {
            out.append(line, at, kWord.size());
            out += " [hidden]";
        }
        at = end;
    }
    return out;
}

}  // namespace

// Plain string scanning, no QRegularExpression: lines are written from any thread, and on
// Windows the regular expressions' per-thread stack breaks the end of a thread that used one.
std::string LauncherLog::redacted(const std::string& line) {
    // Most lines hold neither: they are passed on as they are.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::string word = "bearer";
    const bool mentionsBearer =
        std::search(line.begin(), line.end(), word.begin(), word.end(),
                    [&](char a, char b) { return lower(a) == b; }) != line.end();
    if (line.find("://") == std::string::npos && !mentionsBearer) return line;
    return withoutBearerValues(withoutUrlQueries(line));
}

std::string LauncherLog::tailOf(const std::string& path, std::uint64_t maxBytes) {
    flush();
    QFile file(qtext(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    if (static_cast<std::uint64_t>(size) > maxBytes) {
        file.seek(size - static_cast<qint64>(maxBytes));
        file.readLine();  // starts at a whole line
    }
    return file.readAll().toStdString();
}
