/*
 * Shows a page holding only a centred "Home" label; setInputs stores the tab index and the reload
 * callback without loading anything.
 */
#include "screens/home_page.h"

#include <QLabel>
#include <QVBoxLayout>

HomePage::HomePage(RunningFlows* flows, QWidget* parent) : QWidget(parent), _flows(flows) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Home"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void HomePage::setInputs(int selectedIndex, ReloadCallback reload) {
    _selectedIndex = selectedIndex;
    _reload = std::move(reload);
}
