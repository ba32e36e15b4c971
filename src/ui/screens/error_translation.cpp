/*
 * Turns an English error text into the user's language by matching it against a fixed table of
 * message forms. Each form is compiled once into an anchored pattern whose groups stand where the
 * placeholders were. A lookup strips a leading exception prefix, tries the patterns in table
 * order, takes the values out of the first match and puts them into the translated form. The
 * English wording is thus both the matching key and the translation key: a message worded
 * differently from its table entry no longer matches and comes back in English.
 */
#include "screens/error_translation.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <iterator>
#include <vector>

namespace {

// The services' error texts, as they word them, with their values as placeholders; the
// longest forms first, since a shorter one may also match a longer text.
const char* const kForms[] = {
    QT_TRANSLATE_NOOP("ErrorText",
                      "Not enough disk space to unpack: %1 available on %2, and %3 "
                      "must stay free; the archive unpacks to more than that."),
    QT_TRANSLATE_NOOP("ErrorText",
                      "Cannot install %1: its id \"%2\" differs only in letter case from the "
                      "installed app \"%3\"."),
    QT_TRANSLATE_NOOP("ErrorText",
                      "Download failed: started over from the beginning %1 times "
                      "without finishing; try again later"),
    QT_TRANSLATE_NOOP("ErrorText",
                      "Download failed: the server announced %1 bytes, more than the %2 bytes "
                      "expected"),
    QT_TRANSLATE_NOOP("ErrorText", "Not enough disk space: %1 needed, %2 available on %3."),
    QT_TRANSLATE_NOOP("ErrorText", "Refusing update to an older or equal version %1 (this is %2)"),
    QT_TRANSLATE_NOOP("ErrorText",
                      "Refusing update version \"%1\": only ASCII letters, digits "
                      "and . + - _ are allowed"),
    QT_TRANSLATE_NOOP("ErrorText", "SHA256 is missing for %1; cannot verify download."),
    QT_TRANSLATE_NOOP("ErrorText", "SHA256 is missing for this asset; cannot verify."),
    QT_TRANSLATE_NOOP("ErrorText", "SHA256 mismatch: expected %1, got %2"),
    QT_TRANSLATE_NOOP("ErrorText", "Invalid application id \"%1\"%2; cannot install."),
    QT_TRANSLATE_NOOP("ErrorText", "Invalid application id \"%1\"; cannot uninstall."),
    QT_TRANSLATE_NOOP("ErrorText", "Invalid application id \"%1\"; cannot move."),
    QT_TRANSLATE_NOOP("ErrorText", "Invalid archive name \"%1\"%2; cannot install."),
    QT_TRANSLATE_NOOP("ErrorText", "App %1 is not installed; cannot update."),
    QT_TRANSLATE_NOOP("ErrorText", "App %1 is not installed; cannot move."),
    QT_TRANSLATE_NOOP("ErrorText", "App %1 is not installed; cannot roll back."),
    QT_TRANSLATE_NOOP("ErrorText", "No previous version of %1 is kept."),
    QT_TRANSLATE_NOOP("ErrorText", "Cannot move %1 into its own folder."),
    QT_TRANSLATE_NOOP("ErrorText", "Cannot move %1: %2 already exists."),
    QT_TRANSLATE_NOOP("ErrorText", "%1 is already in %2."),
    QT_TRANSLATE_NOOP("ErrorText", "%1 is no longer offered by the server"),
    QT_TRANSLATE_NOOP("ErrorText", "Close %1 and try again"),
    QT_TRANSLATE_NOOP("ErrorText", "Download file not found after download."),
    QT_TRANSLATE_NOOP("ErrorText", "Download failed: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Catalog unavailable. Status: %1. %2"),
    QT_TRANSLATE_NOOP("ErrorText", "Catalog answer too large: more than %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Archive entry has an unsafe name: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Archive entries differ only in letter case: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Unsupported archive format: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Server stopped answering"),
    QT_TRANSLATE_NOOP("ErrorText", "Invalid API key"),
    QT_TRANSLATE_NOOP("ErrorText", "Auth failed: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "App is not installed"),
    QT_TRANSLATE_NOOP("ErrorText", "Failed to start: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "Python interpreter not found. Please install Python."),
    QT_TRANSLATE_NOOP("ErrorText", "Unknown launch type: %1"),
    QT_TRANSLATE_NOOP("ErrorText", "SHA256 file missing or empty"),
    QT_TRANSLATE_NOOP("ErrorText", "SHA256 mismatch"),
    QT_TRANSLATE_NOOP("ErrorText", "Updater %1 not found in package"),
    QT_TRANSLATE_NOOP("ErrorText", "Update signature missing"),
    QT_TRANSLATE_NOOP("ErrorText", "Update signature invalid"),
    QT_TRANSLATE_NOOP("ErrorText", "Another update is in progress"),
    QT_TRANSLATE_NOOP("ErrorText", "The answer is not an update description"),
    QT_TRANSLATE_NOOP("ErrorText", "Status: %1"),
};

// One table entry ready for matching. The pattern recognises a message, and the English form is
// then the key for its translation.
struct Form {
    // Points at the string literal in the table, so it stays valid for the whole run.
    const char* english;
    QRegularExpression pattern;  // the whole text, each placeholder a group
};

// "Close %1 and try again" becomes ^Close (.*?) and try again$.
const std::vector<Form>& forms() {
    // Built on the first call and shared by later ones. The vector keeps the table's order, which
    // the lookup relies on: "Download failed: %1" would also match the longer "Download failed:
    // ..." texts, so those must come before it.
    static const std::vector<Form> all = [] {
        std::vector<Form> made;
        const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        for (const char* english : kForms) {
            const QString text = QString::fromUtf8(english);
            QString pattern = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = placeholder.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch mark = it.next();
                // The literal text between placeholders is escaped, so that its full stops,
                // brackets and plus signs match only themselves. For "Status: %1" the mark starts
                // at 8, so "Status: " is added here and the next piece starts at 10.
                pattern += QRegularExpression::escape(text.mid(at, mark.capturedStart() - at));
                // Groups are numbered by position, not by the placeholder's digit, so a form must
                // name %1, %2 and %3 in that order, once each. Being lazy, an earlier group stops
                // at the first fitting separator: "Catalog unavailable. Status: 503. Busy. Wait"
                // gives "503" and "Busy. Wait".
                pattern += QStringLiteral("(.*?)");
                at = mark.capturedEnd();
            }
            pattern += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
            // The dot must match line breaks too, or an error whose value spans several lines
            // would not be recognised.
            made.push_back({english, QRegularExpression(
                                         pattern, QRegularExpression::DotMatchesEverythingOption)});
        }
        return made;
    }();
    return all;
}

}  // namespace

QString translatedError(const QString& english) {
    // A plain error's text form keeps its "Exception: " before the translated message.
    static const QString plainPrefix = QStringLiteral("Exception: ");
    if (english.startsWith(plainPrefix)) {
        // Recursion handles a repeated prefix as well, and ends because the text gets shorter each
        // time.
        return plainPrefix + translatedError(english.mid(plainPrefix.size()));
    }
    for (const Form& form : forms()) {
        const QRegularExpressionMatch match = form.pattern.match(english);
        if (!match.hasMatch()) continue;
        // The context must be the one the table's entries are marked with. The translation is
        // looked up at each call, so only the patterns are cached, not the language.
        QString shown = QCoreApplication::translate("ErrorText", form.english);
        // One pass over the placeholders: a value holding "%2" stays as it is.
        QStringList values;
        // Group 0 is the whole text, so the values start at 1. A placeholder that matched nothing
        // still counts: in "Invalid application id "x"; cannot install." the second value is
        // empty, and its %2 is replaced by nothing.
        for (int group = 1; group <= match.lastCapturedIndex(); ++group) {
            values << match.captured(group);
        }
        switch (values.size()) {
            case 0:
                return shown;
            case 1:
                return shown.arg(values[0]);
            case 2:
                return shown.arg(values[0], values[1]);
            default:
                // Three is the most placeholders a form has; one with four would need its own case
                // here. The translation may use the placeholders in another order, since they are
                // filled by number.
                return shown.arg(values[0], values[1], values[2]);
        }
    }
    return english;
}
