#include "screens/catalog_screen.h"

#include <QLabel>
#include <QVBoxLayout>

CatalogScreen::CatalogScreen(RunningFlows* flows, QWidget* parent)
    : QWidget(parent), _flows(flows) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Catalog"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void CatalogScreen::setInputs(int, ReloadCallback, const std::optional<AppState>&) {}
