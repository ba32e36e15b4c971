#include "screens/home_page.h"

#include <QLabel>
#include <QVBoxLayout>

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Home"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
