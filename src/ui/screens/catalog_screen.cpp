#include "screens/catalog_screen.h"

#include <QLabel>
#include <QVBoxLayout>

CatalogScreen::CatalogScreen(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Catalog"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
