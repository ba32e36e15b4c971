// How quickly the launcher's window appears and how much memory it idles at, against a bare
// Qt Widgets window with a few labels built with the same flags: the time from the process's
// start to its first painted frame, and its resident memory once it has settled, each the
// median of paired runs in alternating order (launcher first, then bare first, ...).
//
//   startup_bench [pairs, default 10]
//
// Runs under a display and, for the launcher's keyring, in a keyring session:
//   xvfb-run -a dbus-run-session -- sh -c 'printf "x\n" |
//       gnome-keyring-daemon --unlock --components=secrets >/dev/null; build/bench/startup_bench'
// The launcher runs on a throw-away data folder whose server address refuses connections.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_app.h"
#include "screens/launcher_shell.h"
#include "support/temp_dir.h"

namespace {

// How long a started window is left alone before its memory is read.
constexpr int kSettleMs = 3000;

// Resident memory of this process in KiB.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Says "painted" once the window's first frame is out, then, once settled, its memory.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || _painted) return false;
        _painted = true;
        // After the paint event: the frame is drawn and flushed by then.
        QTimer::singleShot(0, [] {
            std::printf("painted\n");
            std::fflush(stdout);
            QTimer::singleShot(kSettleMs, [] {
                std::printf("rss %ld\n", residentKiB());
                std::fflush(stdout);
                QApplication::quit();
            });
        });
        return false;
    }

private:
    bool _painted = false;
};

int runLauncher(int argc, char** argv) {
    QApplication app(argc, argv);
    TovikLauncherApp launcher(app);
    FirstPaint watch;
    launcher.shell()->installEventFilter(&watch);
    launcher.show();
    return QApplication::exec();
}

int runBare(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    auto* layout = new QVBoxLayout(&window);
    for (const char* text : {"Home", "Catalog", "Downloads", "Settings", "No installed applications."}) {
        layout->addWidget(new QLabel(QString::fromLatin1(text), &window));
    }
    window.resize(1100, 720);
    FirstPaint watch;
    window.installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}

struct Sample {
    double paintMs = 0;
    double rssMiB = 0;
};

// Starts this program in `mode` and reads its two reports.
bool sample(const QString& mode, const QProcessEnvironment& environment, Sample& out) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    QByteArray seen;
    bool painted = false;
    while (child.waitForReadyRead(30000)) {
        seen += child.readAll();
        if (!painted && seen.contains("painted\n")) {
            out.paintMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            painted = true;
        }
        const qsizetype rss = seen.indexOf("rss ");
        if (rss >= 0 && seen.indexOf('\n', rss) > 0) {
            out.rssMiB = seen.mid(rss + 4, seen.indexOf('\n', rss) - rss - 4).toDouble() / 1024.0;
            child.waitForFinished(10000);
            return painted;
        }
    }
    child.kill();
    child.waitForFinished();
    return false;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--launcher") return runLauncher(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--bare") return runBare(argc, argv);
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    TempDir data;
    QFile state(QString::fromStdString(data.file("TovikLauncher/state.json")));
    QDir().mkpath(QString::fromStdString(data.file("TovikLauncher")));
    if (!state.open(QIODevice::WriteOnly)) return 1;
    state.write(QStringLiteral(R"({"settings": {"installRootDir": "%1", "downloadsDir": "%2",)"
                               R"( "apiBaseUrl": "http://127.0.0.1:1"}, "auth": {"role": "Guest"}})")
                    .arg(QString::fromStdString(data.file("apps")),
                         QString::fromStdString(data.file("downloads")))
                    .toUtf8());
    state.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path()));

    std::vector<double> launcherPaint, barePaint, launcherMemory, bareMemory;
    for (int pair = 0; pair < pairs; ++pair) {
        const bool launcherFirst = pair % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool launcher = (turn == 0) == launcherFirst;
            Sample result;
            if (!sample(launcher ? QStringLiteral("--launcher") : QStringLiteral("--bare"),
                        environment, result)) {
                std::fprintf(stderr, "a run did not report\n");
                return 1;
            }
            (launcher ? launcherPaint : barePaint).push_back(result.paintMs);
            (launcher ? launcherMemory : bareMemory).push_back(result.rssMiB);
        }
    }
    const double lp = median(launcherPaint), bp = median(barePaint);
    const double lm = median(launcherMemory), bm = median(bareMemory);
    std::printf("paired runs: %d pairs\n", pairs);
    std::printf("launcher first paint: %.1f ms\n", lp);
    std::printf("bare window first paint: %.1f ms\n", bp);
    std::printf("first paint ratio: %.2f x\n", lp / bp);
    std::printf("launcher idle memory: %.1f MiB\n", lm);
    std::printf("bare window idle memory: %.1f MiB\n", bm);
    std::printf("idle memory ratio: %.2f x\n", lm / bm);
    return 0;
}
