#include "screens/home/installed_sizes.h"

#include <QTimer>
#include <QtConcurrent>

#include <utility>
#include <vector>

#include "cancel_token.h"
#include "files/folder_size.h"
#include "flows/running_flows.h"
#include "when_done.h"

namespace {

// Folders measured per task: a long list is measured in a few tasks, not one per app.
constexpr qsizetype kBatchSize = 64;

struct Job {
    QString appId;
    QString installDir;
    quint64 generation;
    std::optional<std::int64_t> bytes;
};

}  // namespace

InstalledSizes::InstalledSizes(RunningFlows* flows, QObject* parent) : QObject(parent) {
    // One walker at a time: it competes with nobody's loads and keeps the disk calm.
    _pool.setMaxThreadCount(1);
    connect(flows, &RunningFlows::changed, this, [this, flows](const QString& appId) {
        // A flow of the app ended: whatever it did, measure again.
        if (flows->activeFor(appId)) return;
        auto it = _entries.find(appId);
        if (it != _entries.end()) _measure(appId, *it);
    });
}

InstalledSizes::~InstalledSizes() {
    // Closing the window must not wait for a long walk.
    _stop->cancel();
    _pool.waitForDone();
}

InstalledSizes::Size InstalledSizes::sizeFor(const QString& appId, const QString& installDir,
                                             const QString& version) {
    auto it = _entries.find(appId);
    if (it == _entries.end()) {
        it = _entries.insert(appId, Entry{installDir, version, 0, {}, false});
        _measure(appId, *it);
    } else if (it->installDir != installDir || it->version != version) {
        it->installDir = installDir;
        it->version = version;
        _measure(appId, *it);
    }
    return it->size;
}

void InstalledSizes::_measure(const QString& appId, Entry& entry) {
    entry.generation = ++_nextGeneration;
    entry.size = {};
    if (entry.queued) return;
    entry.queued = true;
    if (_queue.isEmpty()) QTimer::singleShot(0, this, &InstalledSizes::_startQueued);
    _queue.push_back(appId);
}

void InstalledSizes::_startQueued() {
    while (!_queue.isEmpty()) {
        std::vector<Job> jobs;
        while (!_queue.isEmpty() && static_cast<qsizetype>(jobs.size()) < kBatchSize) {
            const QString appId = _queue.takeFirst();
            auto it = _entries.find(appId);
            if (it == _entries.end()) continue;
            it->queued = false;
            jobs.push_back(Job{appId, it->installDir, it->generation, std::nullopt});
        }
        auto future = QtConcurrent::run(&_pool, [jobs = std::move(jobs), stop = _stop]() mutable {
            for (Job& job : jobs) job.bytes = folderSize(job.installDir.toStdString(), stop.get());
            return jobs;
        });
        whenDone(
            this, future,
            [this](const std::vector<Job>& done) {
                for (const Job& job : done) {
                    auto it = _entries.find(job.appId);
                    // Measured for a folder or version that has changed since: drop it.
                    if (it == _entries.end() || it->generation != job.generation) continue;
                    it->size = Size{true, job.bytes};
                    emit measured(job.appId);
                }
            },
            [](const std::exception&) {});
    }
}
