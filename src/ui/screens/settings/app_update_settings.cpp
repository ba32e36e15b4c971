/*
 * Builds the heading, the interval list and the checkbox, then starts the load and connects the
 * two controls. Kept settings reach the widgets through showSettings; a user's choice goes the
 * other way, through saveChange, as a small function that alters one field.
 */
#include "screens/settings/app_update_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AppUpdateSettings::AppUpdateSettings(QWidget* parent, SettingsService service)
    : SettingsSection(parent, std::move(service)) {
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
    // The texts are only marked for translation here and go through tr() in the loop. The hours
    // travel as the item's data, so saving and finding an entry don't depend on the language; 0
    // stands for never.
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

    loadThenEnable();
    // Each control saves only its own key.
    connect(_interval, &QComboBox::activated, this, [this] {
        // Read here on the UI thread, so that the change itself carries a plain number and touches
        // no widget.
        const int hours = _interval->currentData().toInt();
        saveChange([hours](LauncherSettings& settings) { settings.checkIntervalHours = hours; });
    });
    // Like activated above, clicked comes from the user and not from setChecked, so showSettings
    // doesn't save back what it shows.
    connect(_automatic, &QCheckBox::clicked, this, [this](bool automatic) {
        saveChange([automatic](LauncherSettings& settings) {
            settings.installUpdatesAutomatically = automatic;
        });
    });
}

void AppUpdateSettings::showSettings(const LauncherSettings& settings) {
    const int index = _interval->findData(settings.checkIntervalHours);
    // An interval that is not in the list, say 12, gives index -1 and is shown as 6 hours. Nothing
    // is saved by that: the kept value stays until the user picks an entry.
    _interval->setCurrentIndex(index >= 0 ? index : _interval->findData(6));
    _automatic->setChecked(settings.installUpdatesAutomatically);
}
