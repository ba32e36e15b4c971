#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "launcher_language.h"

// The window in German for the lifetime of the object, as the launcher sets it up at start
// (its own and Qt's German texts, German number forms); English again afterwards.
class ScopedGerman {
public:
    ScopedGerman()
        : _translators(LauncherLanguage::apply(*QCoreApplication::instance(),
                                               LauncherLanguage::localeFor("de"))) {}
    ~ScopedGerman() {
        for (QTranslator* translator : _translators) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ScopedGerman(const ScopedGerman&) = delete;
    ScopedGerman& operator=(const ScopedGerman&) = delete;

    // The launcher's translation and Qt's.
    qsizetype translators() const { return _translators.size(); }

private:
    QList<QTranslator*> _translators;
};
