#include "screens/settings/language_settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "screens/screen_support.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

LanguageSettings::LanguageSettings(QWidget* parent, SettingsService service)
    : QWidget(parent), _service(std::move(service)) {
    auto* label = new QLabel(tr("Language"), this);
    _language = new QComboBox(this);
    _language->setObjectName(QStringLiteral("languageBox"));
    _language->setAccessibleName(label->text());
    _language->setMinimumHeight(32);
    _language->setCursor(Qt::PointingHandCursor);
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

    // Nothing can be changed until the file has been read: a save must not write defaults
    // over the user's settings.
    setEnabled(false);
    whenDone(
        this, QtConcurrent::run([service = _service] { return service.load(); }),
        [this](const LauncherSettings& settings) {
            _show(settings);
            setEnabled(true);
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Cannot read settings: "), error);
        });
    connect(_language, &QComboBox::activated, this, &LanguageSettings::_save);
}

void LanguageSettings::_show(const LauncherSettings& settings) {
    _settings = settings;
    const int index = _language->findData(QString::fromStdString(settings.language));
    _language->setCurrentIndex(std::max(index, 0));
}

void LanguageSettings::_save() {
    const std::string language = _language->currentData().toString().toStdString();
    // Changes only this key, on the file as it is now.
    auto save = [service = _service, language] {
        return service.update([&](LauncherSettings settings) {
            settings.language = language;
            return settings;
        });
    };
    whenDone(
        this, QtConcurrent::run(std::move(save)),
        [this](const LauncherSettings& settings) {
            _settings = settings;
            showLauncherSnackBar(this, tr("Language saved: takes effect at the next start"));
            emit saved(settings);
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Cannot save settings: "), error);
            if (_settings) _show(*_settings);
        });
}
