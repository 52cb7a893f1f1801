/*
 * Lets QScrollArea handle each viewport event, then reports a resize; the result stays
 * QScrollArea's.
 */
#include "TScrollBox.h"

#include <QEvent>

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {}

bool TScrollBox::viewportEvent(QEvent* e) {
    const bool handled = QScrollArea::viewportEvent(e);
    if (e->type() == QEvent::Resize) emit viewportResized();
    return handled;
}
