#pragma once

#include <QWidget>

// The Settings tab. Filled in by its own issue; for now a placeholder that stays alive.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);
};
