#include "services/launcher_version.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "files/atomic_file.h"

namespace {

const QString kVersionFileName = QStringLiteral("launcher.version");

// The trimmed content of a version file, strictly decoded as UTF-8. Throws when the file
// cannot be read.
QString readVersionFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("version file is not UTF-8");
    return text.trimmed();
}

// Moves a legacy version to the preferred file. Each step that fails ends the move; what is
// done stays done.
void moveToPreferred(const QString& installDir, const QString& version, const QString& legacy) {
    const QString dataDir = QDir(installDir).filePath(QStringLiteral("data"));
    if (!QDir().mkpath(dataDir)) return;
    try {
        // The legacy file goes only once the new one is whole on the disk.
        atomic_file::write(QDir(dataDir).filePath(kVersionFileName).toStdString(),
                           version.toStdString());
    } catch (const std::exception&) {
        return;
    }
    QFile::remove(legacy);
}

std::optional<std::string> versionFromFiles(const std::string& installDirText) {
    try {
        const QString installDir = QString::fromStdString(installDirText);
        const QString preferred =
            QDir(installDir).filePath(QStringLiteral("data/") + kVersionFileName);
        if (QFileInfo::exists(preferred)) {
            const QString version = readVersionFile(preferred);
            if (!version.isEmpty()) return version.toStdString();
        }
        const QString legacy = QDir(installDir).filePath(kVersionFileName);
        if (QFileInfo::exists(legacy)) {
            const QString version = readVersionFile(legacy);
            if (!version.isEmpty()) {
                moveToPreferred(installDir, version, legacy);
                return version.toStdString();
            }
        }
    } catch (const std::exception&) {
        // An unreadable file leaves the decision to the product version.
    }
    return std::nullopt;
}

}  // namespace

std::string getCurrentVersion(const std::string& installDir,
                              const ProductVersionLookup& productVersion) {
    if (auto version = versionFromFiles(installDir)) return *version;
    try {
        if (auto version = productVersion()) return *version;
    } catch (const std::exception&) {
        // Falls through to the last resort.
    }
    return "0.0.0";
}
