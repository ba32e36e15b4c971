#include "services/downloaded_archives.h"

#include <QFile>
#include <QString>

#include <algorithm>

#include "files/app_paths.h"
#include "files/atomic_file.h"
#include "files/file_ops.h"
#include "models/json_read.h"

namespace {

using json_read::Json;

// A few dozen bytes per archive; anything far larger was not written by us.
constexpr qint64 kMaxIndexBytes = 16 * 1024 * 1024;

// The index as an object of text values; anything else in it is dropped.
Json readIndex(const std::string& path) {
    Json index = Json::object();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIndexBytes) return index;
    try {
        const Json document = json_read::parse(file.readAll().toStdString());
        if (!document.is_object()) return index;
        for (const auto& [name, id] : document.items()) {
            if (id.is_string()) index[name] = id;
        }
    } catch (const std::exception&) {
        // A damaged index only means that older archives are no longer known.
    }
    return index;
}

void writeIndex(const std::string& path, const Json& index) {
    atomic_file::write(path, index.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

DownloadedArchives::DownloadedArchives(const std::string& downloadsDir)
    : _path(app_paths::join(downloadsDir, kIndexName)) {}

std::vector<std::string> DownloadedArchives::of(const std::string& id) const {
    std::vector<std::string> names;
    const Json index = readIndex(_path);
    for (const auto& [name, owner] : index.items()) {
        if (owner.get<std::string>() == id) names.push_back(name);
    }
    return names;
}

void DownloadedArchives::record(const std::string& name, const std::string& id) {
    Json index = readIndex(_path);
    const auto found = index.find(name);
    if (found != index.end() && found->get<std::string>() == id) return;
    index[name] = id;
    writeIndex(_path, index);
}

void DownloadedArchives::forget(const std::vector<std::string>& names) {
    Json index = readIndex(_path);
    bool changed = false;
    for (const std::string& name : names) changed |= index.erase(name) > 0;
    if (!changed) return;
    // An index of nothing is no file: a downloads folder that holds nothing stays empty.
    if (index.empty()) {
        file_ops::removeAll(_path);
        return;
    }
    writeIndex(_path, index);
}
