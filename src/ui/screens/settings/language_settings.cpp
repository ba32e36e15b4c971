/*
 * Offers the launcher's language as a choice and stores its code. The settings pass through the
 * base class: loadThenEnable and saveChange are called here, and showSettings turns stored
 * settings into a selected entry. The running launcher keeps its language.
 */
#include "screens/settings/language_settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

LanguageSettings::LanguageSettings(QWidget* parent, SettingsService service)
    : SettingsSection(parent, std::move(service)) {
    auto* label = new QLabel(tr("Language"), this);
    _language = new QComboBox(this);
    _language->setObjectName(QStringLiteral("languageBox"));
    _language->setAccessibleName(label->text());
    _language->setMinimumHeight(32);
    _language->setCursor(Qt::PointingHandCursor);
    // Has to stay the first entry: showSettings falls back to index 0.
    _language->addItem(tr("System"), QStringLiteral("system"));
    // Each language by its own name, so that it can be found whichever one is shown.
    _language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    _language->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    label->setBuddy(_language);
    auto* note = new QLabel(tr("Takes effect when the launcher starts again"), this);
    note->setObjectName(QStringLiteral("languageNote"));
    note->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(label);
    row->addWidget(_language);
    row->addWidget(note, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);

    // showSettings writes to `_language`, so the box is filled before loading starts.
    loadThenEnable();
    // `activated` is sent for a user's choice only, so showing loaded settings does not save them
    // again.
    connect(_language, &QComboBox::activated, this, &LanguageSettings::_save);
}

void LanguageSettings::showSettings(const LauncherSettings& settings) {
    // findData gives -1 for a code not in the list; max(-1, 0) then selects "System".
    const int index = _language->findData(QString::fromStdString(settings.language));
    _language->setCurrentIndex(std::max(index, 0));
}

void LanguageSettings::_save() {
    const std::string language = _language->currentData().toString().toStdString();
    saveChange([language](LauncherSettings& settings) { settings.language = language; },
               [this] {
                   showLauncherSnackBar(this, tr("Language saved: takes effect at the next start"));
               });
}
