#pragma once

#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <optional>

class DownloadRateLimit;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
struct LauncherSettings;

// "Limit download speed" on the Settings screen: a check box, the value and its unit (KB/s or
// MB/s). A change applies at once to the launcher's download budget, running downloads
// included, and is saved in settings.json (off the UI thread).
class DownloadLimitSection : public QWidget {
    Q_OBJECT
public:
    // `rateLimit` may be null: the setting is then only saved.
    explicit DownloadLimitSection(DownloadRateLimit* rateLimit, QWidget* parent = nullptr);
    ~DownloadLimitSection() override;

    QCheckBox* enabledBox() const { return _enabled; }
    QSpinBox* valueBox() const { return _value; }
    QComboBox* unitBox() const { return _unit; }
    // Whether the saved settings have been read (the fields are then theirs).
    bool isLoaded() const { return _loaded; }
    // Saves that have ended, well or not.
    int finishedSaves() const { return _finishedSaves; }
    // The limit the fields say, in bytes per second; none while it is off.
    std::optional<std::int64_t> shownLimit() const;

signals:
    void loaded();
    void saved();

private:
    void _load();
    void _show(const LauncherSettings& settings);
    void _changed();

    DownloadRateLimit* _rateLimit;
    QCheckBox* _enabled;
    QSpinBox* _value;
    QComboBox* _unit;
    bool _loaded = false;
    bool _showing = false;
    int _finishedSaves = 0;
    // Saves one after the other, so the last change is the one kept. Last member.
    QThreadPool _savePool;
};
