#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <string>

class QCoreApplication;
class QTranslator;

// The language the window speaks: English, or German from the embedded translations (the
// launcher's own and Qt's, for the standard dialogs). Chosen once at start, before any widget
// exists, from the "language" setting: "en", "de", or "system", which follows the locale
// variables (LC_ALL, LC_MESSAGES, LANG).
class LauncherLanguage {
public:
    // The locale for a setting: US English unless German is chosen or, for "system", the
    // system's language is German.
    static QLocale localeFor(const std::string& setting, const QLocale& system = QLocale::system());
    // Makes locale the default (numbers, sizes, dates) and installs its translators into app,
    // which owns them (English needs none). Returns the translators installed.
    static QList<QTranslator*> apply(QCoreApplication& app, const QLocale& locale);
};
