/*
 * Draws a framed bar in one colour; setting a different colour schedules the repaint.
 */
#include "TShape.h"

#include <QMouseEvent>
#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void TShape::setBrushColor(const QColor& color) {
    if (color == brush_) return;
    brush_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), brush_);
    p.setPen(QColor(20, 20, 20));
    // One pixel less each way, since drawRect()'s outline reaches one pixel past the given size.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    emit clicked();
}
