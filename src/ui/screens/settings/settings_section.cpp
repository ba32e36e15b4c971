/*
 * Reads and writes the settings in pool tasks and takes each outcome back in the widget, where the
 * last settings read or saved are kept for undoing a failed change.
 */
#include "screens/settings/settings_section.h"

#include <QtConcurrent>

#include "screens/screen_support.h"
#include "when_done.h"

SettingsSection::SettingsSection(QWidget* parent, SettingsService service)
    : QWidget(parent), _service(std::move(service)) {}

void SettingsSection::loadThenEnable() {
    setEnabled(false);
    whenDone(
        this, QtConcurrent::run([service = _service] { return service.load(); }),
        [this](const LauncherSettings& settings) {
            _settings = settings;
            showSettings(settings);
            setEnabled(true);
        },
        [this](const std::exception& error) {
            // The section stays disabled here and its settings stay absent, so no control can save
            // over an unread file.
            showFailureNotice(this, tr("Cannot read settings: "), error);
        });
}

void SettingsSection::saveChange(Change change, std::function<void()> afterSave) {
    // The task owns copies of the service and the change, so it never touches the widget from the
    // pool thread.
    auto save = [service = _service, change = std::move(change)] {
        return service.update([&](LauncherSettings settings) {
            change(settings);
            return settings;
        });
    };
    whenDone(
        this, QtConcurrent::run(std::move(save)),
        [this, afterSave = std::move(afterSave)](const LauncherSettings& settings) {
            _settings = settings;
            if (afterSave) afterSave();
            emit saved(settings);
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Cannot save settings: "), error);
            // Absent settings mean no read or save has succeeded yet, so there is nothing to
            // restore.
            if (_settings) showSettings(*_settings);
        });
}
