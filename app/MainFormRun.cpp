// Processing, measurement and statistics steps and the pattern double-click.
// Placeholder bodies until the workflow lands.
#include "MainForm.h"

void TFormMain::BtnEnh1_ProcessClick(QObject*) {}
void TFormMain::BtnEnh1_MeasureClick(QObject*) {}
void TFormMain::BtnEnh1_StatisticsClick(QObject*) {}
void TFormMain::ImagePatternDblClick(int) {}
