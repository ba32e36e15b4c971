#pragma once

#include <QWidget>

// The Catalog tab. Filled in by its own issue; for now a placeholder that stays alive.
class CatalogScreen : public QWidget {
    Q_OBJECT
public:
    explicit CatalogScreen(QWidget* parent = nullptr);
};
