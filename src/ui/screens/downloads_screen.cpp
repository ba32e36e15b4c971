#include "screens/downloads_screen.h"

#include <QLabel>
#include <QVBoxLayout>

DownloadsScreen::DownloadsScreen(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Downloads"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
