// Online update and status probe. Placeholder bodies until the update lands.
#include "MainForm.h"

#include "ui_MainForm.h"

void TFormMain::BtnEnh0_UpdateClick(QObject*) {}
void TFormMain::BtnEnh0_UpdateMouseEnter() {}
void TFormMain::BtnEnh0_UpdateMouseLeave() {}
void TFormMain::startStatusProbe() {}
void TFormMain::stopStatusProbe() {}
bool TFormMain::updateEvent(QEvent*) { return false; }

void TFormMain::setStatusLines(const QString& ram, const QString& internet, bool) {
    ui->Label0_RAM->setText(ram);
    ui->Label0_INTERNET->setText(internet);
}
