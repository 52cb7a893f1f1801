/*
 * Lets QWidget handle each show or hide event, then signals it.
 */
#include "TTabSheet.h"

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {}

void TTabSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    emit shown();
}

void TTabSheet::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    emit hidden();
}
