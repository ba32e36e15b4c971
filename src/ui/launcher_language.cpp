/*
 * Picks a locale from the setting, makes it the default and, for German alone, loads translators.
 */
#include "launcher_language.h"

#include <QCoreApplication>
#include <QTranslator>

QLocale LauncherLanguage::localeFor(const std::string& setting, const QLocale& system) {
    if (setting == "de") return QLocale(QLocale::German, QLocale::Germany);
    // The system's German locale is kept whole, so an Austrian one keeps its own formats, while
    // "de" means Germany. A French system falls through to US English.
    if (setting == "system" && system.language() == QLocale::German) return system;
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QList<QTranslator*> LauncherLanguage::apply(QCoreApplication& app, const QLocale& locale) {
    // Set before any widget exists, since a widget keeps the locale it was created with.
    QLocale::setDefault(locale);
    QList<QTranslator*> installed;
    if (locale.language() != QLocale::German) return installed;
    for (const QString& name : {QStringLiteral("tovik"), QStringLiteral("qtbase")}) {
        auto* translator = new QTranslator(&app);
        // A translator that does not load is deleted and left out of the result.
        if (translator->load(locale, name, QStringLiteral("_"), QStringLiteral(":/i18n"))) {
            QCoreApplication::installTranslator(translator);
            installed.push_back(translator);
        } else {
            delete translator;
        }
    }
    return installed;
}
