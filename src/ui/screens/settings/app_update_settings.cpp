#include "screens/settings/app_update_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "screens/screen_support.h"
#include "when_done.h"

AppUpdateSettings::AppUpdateSettings(QWidget* parent, SettingsService service)
    : QWidget(parent), _service(std::move(service)) {
    auto* heading = new QLabel(tr("App updates"), this);
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(20);
    heading->setFont(bold);

    auto* intervalLabel = new QLabel(tr("Check for updates"), this);
    _interval = new QComboBox(this);
    _interval->setObjectName(QStringLiteral("checkInterval"));
    _interval->setAccessibleName(intervalLabel->text());
    _interval->setMinimumHeight(32);
    _interval->setCursor(Qt::PointingHandCursor);
    for (const auto& [text, hours] :
         {std::pair{QT_TR_NOOP("Never"), 0}, std::pair{QT_TR_NOOP("Every hour"), 1},
          std::pair{QT_TR_NOOP("Every 6 hours"), 6}, std::pair{QT_TR_NOOP("Every 24 hours"), 24}}) {
        _interval->addItem(tr(text), hours);
    }
    intervalLabel->setBuddy(_interval);
    _automatic = new QCheckBox(tr("Install updates automatically"), this);
    _automatic->setObjectName(QStringLiteral("installAutomatically"));
    _automatic->setToolTip(tr("Apps that are running are updated after they have been closed"));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(intervalLabel);
    row->addWidget(_interval);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addLayout(row);
    column->addWidget(_automatic);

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
    // Each control saves only its own key: two quick changes, saved on two pool threads in
    // either order, then both stay.
    connect(_interval, &QComboBox::activated, this, [this] {
        const int hours = _interval->currentData().toInt();
        _save([hours](LauncherSettings& settings) { settings.checkIntervalHours = hours; });
    });
    connect(_automatic, &QCheckBox::clicked, this, [this](bool automatic) {
        _save([automatic](LauncherSettings& settings) {
            settings.installUpdatesAutomatically = automatic;
        });
    });
}

void AppUpdateSettings::_show(const LauncherSettings& settings) {
    _settings = settings;
    const int index = _interval->findData(settings.checkIntervalHours);
    _interval->setCurrentIndex(index >= 0 ? index : _interval->findData(6));
    _automatic->setChecked(settings.installUpdatesAutomatically);
}

void AppUpdateSettings::_save(std::function<void(LauncherSettings&)> change) {
    // Changes only the one key, on the file as it is now: another launcher's or the command
    // line's change of other settings stays.
    auto save = [service = _service, change = std::move(change)] {
        return service.update([&](LauncherSettings settings) {
            change(settings);
            return settings;
        });
    };
    whenDone(
        this, QtConcurrent::run(std::move(save)),
        [this](const LauncherSettings& settings) {
            _settings = settings;
            emit saved(settings);
        },
        [this](const std::exception& error) {
            showFailureNotice(this, tr("Cannot save settings: "), error);
            if (_settings) _show(*_settings);
        });
}
