// Output clean-up and spreadsheet export. Placeholder bodies until the export lands.
#include "MainForm.h"

void TFormMain::BtnEnh1_EraseClick(QObject*) {}
void TFormMain::BtnEnh1_ExcelClick(QObject*) {}
