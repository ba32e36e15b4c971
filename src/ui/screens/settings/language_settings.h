#pragma once

#include "screens/settings/settings_section.h"

class QComboBox;

// The Settings screen's "Language": System, English or Deutsch, kept in settings.json (read and
// written off the UI thread) and taken at the launcher's next start.
class LanguageSettings : public SettingsSection {
    Q_OBJECT
public:
    explicit LanguageSettings(QWidget* parent = nullptr,
                              SettingsService service = SettingsService());

    QComboBox* languageBox() const { return _language; }

private:
    void showSettings(const LauncherSettings& settings) override;
    void _save();

    QComboBox* _language;
};
