/*
 * Turns a label's raw input into signals: the move, release, enter and leave handlers let QLabel
 * act first and then emit, while a double click and the opening keys are taken here.
 */
#include "TImage.h"

#include <QKeyEvent>
#include <QMouseEvent>

TImage::TImage(QWidget* parent) : QLabel(parent) {}

void TImage::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();  // taken here: nothing under the picture opens on it too
    emit doubleClicked();
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    QLabel::mouseMoveEvent(e);
    emit mouseMoved(e->pos());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) emit leftReleased(e->pos());
}

void TImage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        emit doubleClicked();
        return;
    }
    // Other keys stay with QLabel, so that they can still reach the parent widget.
    QLabel::keyPressEvent(e);
}

void TImage::enterEvent(QEvent* e) {
    QLabel::enterEvent(e);
    emit mouseEntered();
}

void TImage::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit mouseLeft();
}
