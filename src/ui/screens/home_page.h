#pragma once

#include <QWidget>

// The Home tab. Filled in by its own issue; for now a placeholder that stays alive.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
};
