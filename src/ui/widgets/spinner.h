#pragma once

#include <QWidget>

class QTimer;

// An indeterminate progress spinner: an arc that turns while the widget is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, int strokeWidth, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    int _stroke;
    int _angle = 0;
    QTimer* _timer;
};
