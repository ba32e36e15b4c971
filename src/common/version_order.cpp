#include "common/version_order.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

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

// Dotted integers, each piece as parsePiece reads it; nullopt when a piece does not read.
std::optional<std::vector<std::int64_t>> dottedIntegers(const QString& text) {
    std::vector<std::int64_t> components;
    for (const QString& piece : text.split(u'.')) {
        const auto value = parsePiece(piece);
        if (!value) return std::nullopt;
        components.push_back(*value);
    }
    return components;
}

// Dot-separated identifiers of a pre-release or build metadata, each a non-empty run of
// (lower-case) ASCII letters, digits and "-"; nullopt for anything else.
std::optional<std::vector<QString>> identifiers(const QString& text) {
    std::vector<QString> list;
    for (const QString& identifier : text.split(u'.')) {
        if (identifier.isEmpty()) return std::nullopt;
        for (const QChar c : identifier) {
            const char16_t u = c.unicode();
            if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-')) {
                return std::nullopt;
            }
        }
        list.push_back(identifier);
    }
    return list;
}

// A text read as a version: its numbers, and its pre-release identifiers (none for a release).
struct Version {
    std::vector<std::int64_t> numbers;
    std::vector<QString> preRelease;
};

// Trimmed and lower-cased, one leading "v" dropped: dotted integers, or dotted integers with a
// pre-release after the first "-" and build metadata after the first "+" (1.4.0-rc.1+build.7).
std::optional<Version> readVersion(const QString& text) {
    QString normalized = text.trimmed().toLower();
    if (normalized.startsWith(u'v')) normalized.remove(0, 1);
    // Signed pieces ("1.-1", "1.+5") read as numbers before "-" and "+" mark anything else.
    if (auto numbers = dottedIntegers(normalized)) return Version{std::move(*numbers), {}};

    QString core = normalized;
    if (const qsizetype plus = core.indexOf(u'+'); plus >= 0) {
        // Build metadata: checked, but no part of the order.
        if (!identifiers(core.mid(plus + 1))) return std::nullopt;
        core.truncate(plus);
    }
    std::vector<QString> preRelease;
    if (const qsizetype dash = core.indexOf(u'-'); dash >= 0) {
        auto list = identifiers(core.mid(dash + 1));
        if (!list) return std::nullopt;
        preRelease = std::move(*list);
        core.truncate(dash);
    }
    auto numbers = dottedIntegers(core);
    if (!numbers) return std::nullopt;
    return Version{std::move(*numbers), std::move(preRelease)};
}

int sign(int value) { return (value > 0) - (value < 0); }

bool allDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Numeric identifiers by their value (of any length), before alphanumeric ones, which
// compare in ASCII order.
int compareIdentifiers(const QString& a, const QString& b) {
    const bool numericA = allDigits(a);
    const bool numericB = allDigits(b);
    if (numericA != numericB) return numericA ? -1 : 1;
    if (!numericA) return sign(QString::compare(a, b, Qt::CaseSensitive));
    const auto significant = [](const QString& digits) {
        qsizetype zeros = 0;
        while (zeros + 1 < digits.size() && digits[zeros] == u'0') ++zeros;
        return digits.mid(zeros);
    };
    const QString x = significant(a);
    const QString y = significant(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return sign(QString::compare(x, y, Qt::CaseSensitive));
}

int compareReadVersions(const Version& a, const Version& b) {
    const std::size_t length = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::int64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // A release orders above its pre-releases.
    if (a.preRelease.empty() || b.preRelease.empty()) {
        return static_cast<int>(a.preRelease.empty()) - static_cast<int>(b.preRelease.empty());
    }
    const std::size_t shorter = std::min(a.preRelease.size(), b.preRelease.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        if (const int order = compareIdentifiers(a.preRelease[i], b.preRelease[i])) return order;
    }
    // All shared identifiers equal: the longer list orders above.
    return (a.preRelease.size() > b.preRelease.size()) -
           (a.preRelease.size() < b.preRelease.size());
}

// Where a text stands in the order: blank texts lowest, then versions, then texts that are no
// version (such as the placeholder "…").
struct Place {
    int group = 0;
    std::optional<Version> version;
    QString text;  // trimmed and lower-cased, for the last group
};

Place placeOf(const std::string& raw) {
    const QString text = QString::fromStdString(raw);
    Place place;
    place.text = text.trimmed().toLower();
    if (place.text.isEmpty()) return place;
    place.version = readVersion(text);
    place.group = place.version ? 1 : 2;
    return place;
}

}  // namespace

bool isVersionText(const std::string& text) {
    return readVersion(QString::fromStdString(text)).has_value();
}

int compareVersions(const std::string& a, const std::string& b) {
    const Place x = placeOf(a);
    const Place y = placeOf(b);
    if (x.group != y.group) return x.group < y.group ? -1 : 1;
    if (x.group == 1) return compareReadVersions(*x.version, *y.version);
    // UTF-16 code units in order; a prefix orders first.
    return sign(QString::compare(x.text, y.text, Qt::CaseSensitive));
}
