#include "services/launcher_version.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/app_paths.h"
#include "platform/app_version.h"
#include "platform/atomic_file.h"
#include "services/client_update_service.h"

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

// One piece of a numeric version: optional sign, then decimal digits or "0x" and hexadecimal
// digits, within a signed 64-bit integer. nullopt when it does not read.
std::optional<std::int64_t> parsePiece(const QString& rawPiece) {
    QString piece = rawPiece.trimmed();
    bool negative = false;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.startsWith(u'-');
        piece.remove(0, 1);
    }
    int base = 10;
    if (piece.startsWith(QStringLiteral("0x"))) {
        base = 16;
        piece.remove(0, 2);
    }
    if (piece.isEmpty()) return std::nullopt;

    // The largest magnitude allowed: 2^63 for a negative value, 2^63 - 1 otherwise.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
    std::uint64_t magnitude = 0;
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        std::uint64_t digit = 0;
        if (u >= u'0' && u <= u'9') {
            digit = u - u'0';
        } else if (base == 16 && u >= u'a' && u <= u'f') {
            digit = u - u'a' + 10;
        } else {
            return std::nullopt;
        }
        if (magnitude > (limit - digit) / static_cast<std::uint64_t>(base)) return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::vector<std::int64_t>> numericComponents(const QString& text) {
    QString normalized = text.trimmed().toLower();
    if (normalized.startsWith(u'v')) normalized.remove(0, 1);
    std::vector<std::int64_t> components;
    for (const QString& piece : normalized.split(u'.')) {
        const auto value = parsePiece(piece);
        if (!value) return std::nullopt;
        components.push_back(*value);
    }
    return components;
}

int sign(int value) { return (value > 0) - (value < 0); }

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

std::string getCurrentVersion() {
    return getCurrentVersion(ClientUpdateService::installDirectory(), runningProductVersion);
}

int compareVersions(const std::string& a, const std::string& b) {
    const QString textA = QString::fromStdString(a);
    const QString textB = QString::fromStdString(b);
    const auto numbersA = numericComponents(textA);
    const auto numbersB = numericComponents(textB);
    if (!numbersA || !numbersB) {
        // UTF-16 code units in order; a prefix orders first.
        return sign(QString::compare(textA.trimmed().toLower(), textB.trimmed().toLower(),
                                     Qt::CaseSensitive));
    }
    const std::size_t length = std::max(numbersA->size(), numbersB->size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t x = i < numbersA->size() ? (*numbersA)[i] : 0;
        const std::int64_t y = i < numbersB->size() ? (*numbersB)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
