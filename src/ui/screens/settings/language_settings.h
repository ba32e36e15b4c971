#pragma once

#include <QWidget>

#include <optional>

#include "models/launcher_settings.h"
#include "services/settings_service.h"

class QComboBox;

// The Settings screen's "Language": System, English or Deutsch, kept in settings.json (read and
// written off the UI thread) and taken at the launcher's next start.
class LanguageSettings : public QWidget {
    Q_OBJECT
public:
    explicit LanguageSettings(QWidget* parent = nullptr,
                              SettingsService service = SettingsService());

    QComboBox* languageBox() const { return _language; }
    // Absent until the file has been read.
    const std::optional<LauncherSettings>& settings() const { return _settings; }

signals:
    void saved(const LauncherSettings& settings);

private:
    void _show(const LauncherSettings& settings);
    void _save();

    SettingsService _service;
    std::optional<LauncherSettings> _settings;
    QComboBox* _language;
};
