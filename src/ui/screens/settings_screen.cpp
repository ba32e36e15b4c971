/*
 * Fills the settings tab with one centred label, which the screen owns as its parent.
 */
#include "screens/settings_screen.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Settings"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
