/*
 * Gives a label a button's click: the mouse and key handlers both end in clicked(), and the hover
 * handlers run QLabel's own handling before they emit.
 */
#include "TLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Released elsewhere, the press is taken back, as on a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos())) emit clicked();
}

void TLabel::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Accepted, so that the key does not go on to the parent widget as well.
        e->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(e);
}

void TLabel::enterEvent(QEvent* e) {
    QLabel::enterEvent(e);
    emit mouseEntered();
}

void TLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit mouseLeft();
}
