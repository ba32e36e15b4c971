#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <optional>

class CancelToken;
class RunningFlows;

// The size on disk of each installed application's folder, measured on a thread of its own and
// kept until the app changes: another folder or version, or the end of one of its flows.
class InstalledSizes : public QObject {
    Q_OBJECT
public:
    struct Size {
        bool measured = false;
        // None when the folder is missing.
        std::optional<std::int64_t> bytes;
    };

    explicit InstalledSizes(RunningFlows* flows, QObject* parent = nullptr);
    ~InstalledSizes() override;

    // The app's size as last measured for this folder and version; measures it when unknown.
    Size sizeFor(const QString& appId, const QString& installDir, const QString& version);

signals:
    void measured(const QString& appId);

private:
    struct Entry {
        QString installDir;
        QString version;
        quint64 generation = 0;
        Size size;
        bool queued = false;
    };

    void _measure(const QString& appId, Entry& entry);
    void _startQueued();

    // Set when the cache goes: a walk under way stops at its next entry.
    std::shared_ptr<CancelToken> _stop = std::make_shared<CancelToken>();
    QThreadPool _pool;
    quint64 _nextGeneration = 0;
    QHash<QString, Entry> _entries;
    QList<QString> _queue;
};
