// Reading and writing state.json with many installed apps. StateService::load is compared with
// a bare parse of the same file by the same JSON library (Json::parse of the text in memory),
// and StateService::save with serialising the same document (dump with an indent of two) and
// writing it the same way (QSaveFile, which flushes to the device). Reading and serialising are
// timed in CPU time of this thread (other processes compete for the two cores); saves, which
// wait for the device, in wall time. The figures of one size are
// taken in rounds, each round timing every step once in turn; ratios are per round, so a burst
// of load from other processes spoils one round rather than one side.
//
//   state_bench [apps ...] [--rounds N]      (default: 100 1000 2000 10000, 7 rounds)
//
// Prints `<what>: <number> <unit>` lines.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "models/json_read.h"
#include "models/state_model.h"
#include "os/credential_store.h"
#include "services/state_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time the step takes on this thread, repeated `times` times: with other processes
// competing for the two cores, wall time mostly measures who got the processor.
double cpuMillisecondsOf(int times, const std::function<void()>& step) {
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    const double start = now();
    for (int i = 0; i < times; ++i) step();
    return (now() - start) / times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string padded(int number) {
    std::string text = std::to_string(number);
    return std::string(text.size() < 5 ? 5 - text.size() : 0, '0') + text;
}

// An installed app as the install flow records it, with every optional field present.
InstalledAppEntry entryFor(const std::string& id) {
    InstalledAppEntry entry;
    entry.version = "1.4." + id.substr(id.size() - 2);
    entry.installDir = "/home/someone/.local/share/TovikLauncher/apps/" + id;
    entry.platform = "windows-x64";
    entry.launch = CatalogLaunch{"executable", "bin/" + id + ".exe"};
    entry.executable = "bin/" + id + ".exe";
    entry.workingDir = "bin";
    entry.args = {"--profile", "default", "--data=" + id};
    entry.installedAt = "2024-03-05T07:08:09Z";
    entry.updatedThisSession = false;
    entry.lastLaunchAt = "2024-03-06T10:11:12Z";
    return entry;
}

AppState stateWith(int apps) {
    AppState state;
    state.settings.installRootDir = "/home/someone/.local/share/TovikLauncher/apps";
    state.settings.downloadsDir = "/home/someone/.local/share/TovikLauncher/downloads";
    state.settings.preferredPlatform = "windows-x64";
    state.session.startedAt = "2024-03-05T07:00:00Z";
    std::vector<InstalledApps::Item> items;
    for (int i = 0; i < apps; ++i) {
        const std::string id = "app-" + padded(i);
        items.emplace_back(id, entryFor(id));
    }
    state.installedApps = InstalledApps(std::move(items));
    return state;
}

std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) std::exit(1);
    return file.readAll().toStdString();
}

void writeAtomically(const std::string& path, const std::string& text) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) std::exit(1);
}

void print(const char* what, int apps, double number, const char* unit) {
    std::printf("%s, %d apps: %.2f %s\n", what, apps, number, unit);
    std::fflush(stdout);
}

void measure(int apps, int rounds, StateService& states, const std::string& path) {
    const AppState state = stateWith(apps);
    states.save(state);
    const std::string text = readAll(path);
    const Json document = Json::parse(text);
    const std::string reference = fs::path(path).replace_filename("reference.json").string();

    const int repeats = std::max(1, 2000 / apps);  // small sizes: enough to time
    std::vector<double> parse, load, model, serialise, save, write, loadRatio, saveRatio,
        modelRatio, textRatio;
    for (int round = 0; round < rounds; ++round) {
        const double parsed =
            cpuMillisecondsOf(repeats, [&] { const Json bare = Json::parse(text); });
        const double loaded = cpuMillisecondsOf(repeats, [&] { (void)states.load(); });
        const double modelled =
            cpuMillisecondsOf(repeats, [&] { (void)AppState::fromJson(json_read::parse(text)); });
        std::string dumped;
        const double serialised =
            cpuMillisecondsOf(repeats, [&] { dumped = document.dump(2, ' ', false); });
        const double written =
            millisecondsOf([&] { writeAtomically(reference, document.dump(2, ' ', false)); });
        const double saved = millisecondsOf([&] { states.save(state); });
        const double texted = cpuMillisecondsOf(repeats, [&] { dumped = state.toText(); });
        parse.push_back(parsed);
        load.push_back(loaded);
        model.push_back(modelled);
        serialise.push_back(serialised);
        write.push_back(written);
        save.push_back(saved);
        loadRatio.push_back(loaded / parsed);
        modelRatio.push_back(modelled / parsed);
        saveRatio.push_back(saved / written);
        textRatio.push_back(texted / serialised);
    }
    print("state.json size", apps, static_cast<double>(text.size()) / (1 << 20), "MiB");
    print("bare parse", apps, median(parse), "ms");
    print("load", apps, median(load), "ms");
    print("load per 1000 apps", apps, median(load) * 1000.0 / apps, "ms");
    print("load / bare parse (goal <= 1.5)", apps, median(loadRatio), "x");
    print("read without the file (parse + fromJson) / bare parse", apps, median(modelRatio), "x");
    print("bare serialise", apps, median(serialise), "ms");
    print("bare serialise + atomic write", apps, median(write), "ms");
    print("save", apps, median(save), "ms");
    print("save / (bare serialise + atomic write) (goal <= 1.5)", apps, median(saveRatio), "x");
    print("write without the file (toText) / bare serialise", apps, median(textRatio), "x");
    fs::remove(reference);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            sizes.push_back(std::atoi(arg.c_str()));
        }
    }
    if (sizes.empty()) sizes = {100, 1000, 2000, 10000};

    const fs::path work = fs::temp_directory_path() / ("state_bench." + std::to_string(getpid()));
    fs::create_directories(work);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(work.string()));
    StateService states(std::make_shared<MemoryCredentialStore>());
    const std::string path = fs::path(states.getStateDirectory()) / "state.json";
    for (const int apps : sizes) measure(apps, rounds, states, path);
    fs::remove_all(work);
    return 0;
}
