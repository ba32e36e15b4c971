/*
 * Shows the one download speed limit and puts changes to it into force. The constructor connects
 * the widgets and then starts a load on a single-thread pool; the result fills the widgets under a
 * flag that keeps _changed from saving it back. A user's edit goes two ways: straight to the
 * shared rate limiter, and through the same pool to the settings. The limit is kept in bytes per
 * second, beside the unit it was entered in.
 */
#include "screens/settings/download_limit_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "models/launcher_settings.h"
#include "net/download_rate_limit.h"
#include "services/settings_service.h"
#include "when_done.h"

namespace {

constexpr std::int64_t kKilo = 1000;
constexpr std::int64_t kMega = 1000 * 1000;

// Units are decimal, and any text other than KB/s counts as MB/s.
std::int64_t unitBytes(const QString& unit) {
    return unit == QLatin1String("KB/s") ? kKilo : kMega;
}

}  // namespace

DownloadLimitSection::DownloadLimitSection(DownloadRateLimit* rateLimit, QWidget* parent)
    : QWidget(parent), _rateLimit(rateLimit) {
    // One thread makes the load and the saves run in the order they were queued, so the last edit
    // is also the last one written.
    _savePool.setMaxThreadCount(1);
    auto* heading = new QLabel(tr("Downloads"), this);
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    heading->setFont(font);

    _enabled = new QCheckBox(tr("Limit download speed"), this);
    _enabled->setCursor(Qt::PointingHandCursor);
    _value = new QSpinBox(this);
    _value->setRange(1, 999999);
    _value->setValue(1);
    _value->setAccessibleName(tr("Download speed limit"));
    _value->setMinimumWidth(110);
    _unit = new QComboBox(this);
    _unit->addItems({QStringLiteral("KB/s"), QStringLiteral("MB/s")});
    _unit->setCurrentIndex(1);
    _unit->setAccessibleName(tr("Download speed limit unit"));
    auto* note = new QLabel(
        tr("One limit for all downloads together; it applies to running ones at once."), this);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("downloadLimitNote"));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(_enabled);
    row->addWidget(_value);
    row->addWidget(_unit);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading);
    column->addLayout(row);
    column->addWidget(note);

    _value->setEnabled(false);
    _unit->setEnabled(false);
    connect(_enabled, &QCheckBox::toggled, this, [this] { _changed(); });
    // Connected only after the starting values are set, which would otherwise count as edits.
    // Typing 250 can report 2, 25 and 250, each with its own save.
    connect(_value, &QSpinBox::valueChanged, this, [this] { _changed(); });
    connect(_unit, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
    _load();
}

// Blocks until the queued saves have run, so an edit made just before closing still gets written.
DownloadLimitSection::~DownloadLimitSection() { _savePool.waitForDone(); }

std::optional<std::int64_t> DownloadLimitSection::shownLimit() const {
    if (!_enabled->isChecked()) return std::nullopt;
    return _value->value() * unitBytes(_unit->currentText());
}

void DownloadLimitSection::_load() {
    whenDone(
        this, QtConcurrent::run(&_savePool, [] { return SettingsService().load(); }),
        [this](const LauncherSettings& settings) {
            _show(settings);
            _loaded = true;
            emit loaded();
        },
        [this](const std::exception&) {
            // The defaults stand; a change saves them.
            _loaded = true;
            emit loaded();
        });
}

void DownloadLimitSection::_show(const LauncherSettings& settings) {
    // The setters below emit the signals that lead to _changed. Without the flag the first of them
    // would save a mix of new and old values, with the checkbox not yet set.
    _showing = true;
    const QString unit = QString::fromStdString(settings.downloadSpeedLimitUnit);
    const std::int64_t bytes = unitBytes(unit);
    _unit->setCurrentText(unit);
    // Rounds to the nearest whole unit: 1,500,000 bytes in MB/s shows as 2 and 1,499,999 as 1. A
    // limit of 0 is raised to 1, the box's minimum.
    _value->setValue(static_cast<int>(
        std::clamp<std::int64_t>((settings.downloadSpeedLimit + bytes / 2) / bytes, 1, 999999)));
    _enabled->setChecked(settings.limitDownloadSpeed);
    _value->setEnabled(settings.limitDownloadSpeed);
    _unit->setEnabled(settings.limitDownloadSpeed);
    _showing = false;
}

void DownloadLimitSection::_changed() {
    _value->setEnabled(_enabled->isChecked());
    _unit->setEnabled(_enabled->isChecked());
    if (_showing) return;
    const bool on = _enabled->isChecked();
    // Taken even when the box is unticked, unlike in shownLimit, so the number is still there when
    // the limit is turned on again. The product is 64-bit: 999999 MB/s is far beyond an int.
    const std::int64_t limit = _value->value() * unitBytes(_unit->currentText());
    const std::string unit = _unit->currentText().toStdString();
    // At once for the downloads that run; the file follows.
    if (_rateLimit) _rateLimit->setLimit(shownLimit());
    whenDone(
        this,
        QtConcurrent::run(&_savePool,
                          [on, limit, unit] {
                              // Changes three fields of the settings passed in and hands back the
                              // rest as they were. It works on copies, since widgets may not be
                              // read from the pool's thread.
                              SettingsService().update([&](LauncherSettings settings) {
                                  settings.limitDownloadSpeed = on;
                                  settings.downloadSpeedLimit = limit;
                                  settings.downloadSpeedLimitUnit = unit;
                                  return settings;
                              });
                          }),
        [this] {
            ++_finishedSaves;
            emit saved();
        },
        [this](const std::exception& error) {
            qWarning("Cannot save the download speed limit: %s", error.what());
            // A failed save counts as finished too, and the limit already set for running
            // downloads stays in force.
            ++_finishedSaves;
            emit saved();
        });
}
