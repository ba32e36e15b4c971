#pragma once

#include <QWidget>

// The Downloads tab. Filled in by its own issue; for now a placeholder that stays alive.
class DownloadsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DownloadsScreen(QWidget* parent = nullptr);
};
