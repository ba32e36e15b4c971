/*
 * Draws a ring segment whose start angle a timer moves on; the timer runs only between the show
 * and hide events, so a hidden spinner causes no repaints.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QTimer>

#include "theme/launcher_theme.h"

Spinner::Spinner(int diameter, int strokeWidth, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _stroke(strokeWidth), _timer(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("Loading"));
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms makes a full turn in 60 ticks, about 960 ms.
        _angle = (_angle + 6) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const { return {_diameter, _diameter}; }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(launcher_theme::kAccent, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = _stroke / 2.0 + 1;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts in sixteenths of a degree, counter-clockwise, so the minus sign turns the arc
    // clockwise: at 90 the start is -1440.
    painter.drawArc(ring, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _timer->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer->stop();
}
