/*
 * Keeps the list of paused downloads as JSON, so that it outlives a restart. load() takes each
 * entry on its own and drops or defaults what it can't use, while save() replaces the whole file.
 * The keys that save() writes are the ones load() looks up, so a change to one needs the same
 * change in the other.
 */
#include "flows/paused_downloads.h"

#include <QFile>
#include <QString>

#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "models/json_read.h"

namespace {

constexpr const char* kFileName = "paused_downloads.json";
// A real list is a few hundred bytes per app.
constexpr qint64 kMaxBytes = 1024 * 1024;

}  // namespace

PausedDownloads::PausedDownloads(std::string baseDir)
    : _baseDir(baseDir.empty() ? app_paths::launcherBaseDir() : std::move(baseDir)) {}

std::string PausedDownloads::path() const { return app_paths::join(_baseDir, kFileName); }

std::vector<PausedDownload> PausedDownloads::load() const {
    QFile file(QString::fromStdString(path()));
    // A file over 1 MiB is refused before any of it is parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) return {};
    std::vector<PausedDownload> downloads;
    try {
        const json_read::Json document = json_read::parse(file.read(kMaxBytes).toStdString());
        if (!document.is_object()) return {};
        const json_read::Json* list = json_read::find(document, "downloads");
        if (!list || !list->is_array()) return {};
        for (const json_read::Json& item : *list) {
            if (!item.is_object()) continue;
            PausedDownload download;
            const json_read::Json* appId = json_read::find(item, "appId");
            if (!appId || !appId->is_string() || appId->get<std::string>().empty()) continue;
            download.appId = appId->get<std::string>();
            const json_read::Json* name = json_read::find(item, "appName");
            if (name && name->is_string()) download.appName = name->get<std::string>();
            const json_read::Json* kind = json_read::find(item, "kind");
            // Anything but the exact text "update", a missing kind included, is read as an
            // install.
            download.update = kind && kind->is_string() && kind->get<std::string>() == "update";
            const json_read::Json* received = json_read::find(item, "received");
            if (received && received->is_number_integer()) {
                // A negative count becomes 0, so -5 is read as nothing received.
                download.received = std::max<std::int64_t>(0, received->get<std::int64_t>());
            }
            const json_read::Json* total = json_read::find(item, "total");
            // A total of 0 or less stays empty, which the rest of the code takes as "size
            // unknown".
            if (total && total->is_number_integer() && total->get<std::int64_t>() > 0) {
                download.total = total->get<std::int64_t>();
            }
            downloads.push_back(std::move(download));
        }
    } catch (const std::exception&) {
        // One syntax error gives up the whole list, entries already read included.
        return {};
    }
    return downloads;
}

void PausedDownloads::save(const std::vector<PausedDownload>& downloads) const {
    if (downloads.empty()) {
        // load() reads a missing file as an empty list, so removing it says the same as writing
        // one.
        file_ops::removeAll(path());
        return;
    }
    json_read::Json list = json_read::Json::array();
    for (const PausedDownload& download : downloads) {
        json_read::Json item = json_read::Json::object();
        item["kind"] = download.update ? "update" : "install";
        item["appId"] = download.appId;
        item["appName"] = download.appName;
        item["received"] = download.received;
        // An unknown total is left out rather than written as 0.
        if (download.total) item["total"] = *download.total;
        list.push_back(std::move(item));
    }
    json_read::Json document = json_read::Json::object();
    document["downloads"] = std::move(list);
    // The folder has to exist before the write; on a first run it may not. Bytes that are not
    // valid UTF-8, in a name for instance, are replaced in the text, where the JSON library would
    // by default throw and the list would be lost.
    file_ops::makeFolders(_baseDir);
    atomic_file::write(
        path(), document.dump(2, ' ', false, json_read::Json::error_handler_t::replace) + "\n");
}
