#include "screens/downloads_screen.h"

#include <QLabel>
#include <QVBoxLayout>

DownloadsScreen::DownloadsScreen(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Downloads"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void DownloadsScreen::setInputs(int selectedIndex) { _selectedIndex = selectedIndex; }
