/*
 * Stores and reloads the JSON record that lets a partial download continue. Reading turns every
 * defect into "no record", while a failed write throws.
 */
#include "services/partial_download_record.h"

#include <QFile>
#include <QString>

#include "files/atomic_file.h"
#include "models/json_read.h"

namespace {

// A real record is a few hundred bytes; anything much larger was not written by us.
constexpr qint64 kMaxRecordBytes = 64 * 1024;

}  // namespace

std::optional<PartialDownloadRecord> PartialDownloadRecord::read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes) return std::nullopt;
    // The cap holds here too, in case the file grew after its size was checked.
    const QByteArray bytes = file.read(kMaxRecordBytes);
    try {
        const json_read::Json json = json_read::parse(bytes.toStdString());
        if (!json.is_object()) return std::nullopt;
        PartialDownloadRecord record;
        record.url = json_read::string(json, "url", "");
        record.validator = json_read::string(json, "validator", "");
        // A missing length becomes 0 and is then refused below, as is an empty URL or validator;
        // an empty digest is accepted.
        record.length = json_read::optInteger(json, "length").value_or(0);
        record.sha256 = json_read::string(json, "sha256", "");
        if (record.url.empty() || record.validator.empty() || record.length <= 0) {
            return std::nullopt;
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PartialDownloadRecord::write(const std::string& path) const {
    json_read::Json json = json_read::Json::object();
    json["url"] = url;
    json["validator"] = validator;
    json["length"] = length;
    json["sha256"] = sha256;
    // With the replace handler, invalid UTF-8 in a string becomes a substitute character instead
    // of making dump throw.
    atomic_file::write(path, json.dump(2, ' ', false, json_read::Json::error_handler_t::replace) + "\n");
}
